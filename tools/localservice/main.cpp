// localservice: a small H.323 gatekeeper on 127.0.0.1 for the tests and the offline demo.
// Prints "ready" once it listens, then one line per event; reads control lines on stdin.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "Control.h"
#include "Options.h"
#include "RasServer.h"
#include "SignalServer.h"
#include "platform/Trace.h"

namespace {

std::mutex outMutex;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(outMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  localservice::Options options;
  localservice::AccountTable accounts;
  std::string error;
  bool help = false;
  if (!localservice::ParseOptions(argc, argv, options, accounts, error, help)) {
    std::fprintf(stderr, "localservice: %s\n%s", error.c_str(), localservice::UsageText());
    return 2;
  }
  if (help) {
    std::fputs(localservice::UsageText(), stdout);
    return 0;
  }
  if (!options.traceFile.empty()) {
    if (!qtrace::Open(options.traceFile, false)) {
      std::fprintf(stderr, "localservice: cannot open trace file %s\n", options.traceFile.c_str());
      return 1;
    }
    qtrace::SetLevel(options.traceLevel);
  }
  qtrace::SetThreadName("main");

  localservice::ServerConfig config;
  h323::IpAddress::Parse(options.bind, config.bindIp);
  config.rasPort = static_cast<uint16_t>(options.rasPort);
  localservice::SignalServer signalServer(config.bindIp, static_cast<uint16_t>(options.signalPort), PrintLine);
  // Registration works without the call-signalling port (another instance may hold it):
  // calls to unknown numbers then fail to connect instead of being answered.
  const bool signalling = signalServer.Open();
  if (!signalling)
    std::fprintf(stderr, "localservice: cannot listen on %s:%u for call signalling\n", options.bind.c_str(),
                 options.signalPort);
  config.signalPort = signalling ? signalServer.Port() : static_cast<uint16_t>(options.signalPort);
  config.gkId = options.gkId;
  config.maxTtl = options.ttl;
  for (const auto& a : options.alternates) config.alternates.emplace_back(a);

  localservice::RasServer server(config, accounts, PrintLine);
  if (!server.Open()) {
    std::fprintf(stderr, "localservice: cannot listen on %s:%u\n", options.bind.c_str(), options.rasPort);
    return 1;
  }
  QTRACE(2, "GK", "Gatekeeper " << config.gkId << " listening on " << options.bind << ":" << server.RasPort());
  if (options.rasPort == 0) PrintLine("ras-port " + std::to_string(server.RasPort()));
  if (signalling && options.signalPort == 0) PrintLine("signal-port " + std::to_string(signalServer.Port()));
  server.Start();
  if (signalling) signalServer.Start();
  PrintLine("ready");

  bool quit = false;
  std::string line;
  while (!quit && std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer = localservice::RunControlLine(server, line, quit);
    if (!answer.empty()) PrintLine(answer);
  }
  signalServer.Stop();
  server.Stop();
  qtrace::Close();
  return 0;
}
