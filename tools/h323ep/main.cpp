// h323ep: a command-line H.323 endpoint on the program's stack. It listens for call
// signalling, registers with a gatekeeper and prints one line per event; it ends after
// --duration seconds or on SIGINT/SIGTERM, unregistering first.
//
// With --call it places one call and ends once that call has been cleared.
//
// Exit codes: 0 ran as asked, 1 could not start (bad options, port in use, trace file),
// 2 registration failed, 3 the party cannot be called.

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "ConsoleEndPoint.h"
#include "EpOptions.h"
#include "platform/Trace.h"

int main(int argc, char** argv) {
  h323ep::EpOptions options;
  std::string error;
  bool help = false;
  if (!h323ep::ParseEpOptions(argc, argv, options, error, help)) {
    std::fprintf(stderr, "h323ep: %s\n%s", error.c_str(), h323ep::EpUsageText());
    return 1;
  }
  if (help) {
    std::fputs(h323ep::EpUsageText(), stdout);
    return 0;
  }
  if (options.passwordFromStdin && !std::getline(std::cin, options.password)) {
    std::fprintf(stderr, "h323ep: no password on stdin\n");
    return 1;
  }
  if (!options.password.empty() && options.password.back() == '\r') options.password.pop_back();

  // The signals that end the run, and SIGUSR1 with which the endpoint's threads wake the main
  // thread, are taken by sigtimedwait() below, so every thread started from here on must have
  // them blocked.
  sigset_t waitSignals;
  sigemptyset(&waitSignals);
  sigaddset(&waitSignals, SIGINT);
  sigaddset(&waitSignals, SIGTERM);
  sigaddset(&waitSignals, SIGHUP);
  sigaddset(&waitSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &waitSignals, nullptr);
  const pthread_t mainThread = pthread_self();
  signal(SIGPIPE, SIG_IGN);

  if (!options.traceFile.empty()) {
    if (!qtrace::Open(options.traceFile, false)) {
      std::fprintf(stderr, "h323ep: cannot open trace file %s\n", options.traceFile.c_str());
      return 1;
    }
  }
  qtrace::SetLevel(options.traceFile.empty() ? 0 : options.traceLevel);
  qtrace::SetThreadName("main");

  auto source = std::make_shared<std::vector<int16_t>>();
  unsigned sourceRate = 8000;
  if (!options.play.empty() && !h323ep::ReadWaveFile(options.play, *source, sourceRate, error)) {
    std::fprintf(stderr, "h323ep: %s\n", error.c_str());
    return 1;
  }
  h323ep::WaveWriter recording;
  if (!options.record.empty() && !recording.Open(options.record, error)) {
    std::fprintf(stderr, "h323ep: %s\n", error.c_str());
    return 1;
  }
  h323ep::FileAudioBackend audio(source, sourceRate, options.record.empty() ? nullptr : &recording);

  int rc = 0;
  {
    h323ep::ConsoleEndPoint endpoint;
    if (!options.user.empty()) endpoint.SetLocalUserName(options.user);
    endpoint.SetGatekeeperTimeToLive(options.ttl);
    endpoint.SetNatTraversal(options.nat);
    // The gain follows the noise suppression, as in the program.
    endpoint.SetVoiceProcessing({options.echoCancellation, options.noiseSuppression, options.noiseSuppression});
    for (size_t pos = 0; pos <= options.codecs.size();) {
      size_t comma = options.codecs.find(',', pos);
      if (comma == std::string::npos) comma = options.codecs.size();
      std::string pattern = options.codecs.substr(pos, comma - pos);
      if (!pattern.empty()) endpoint.AddAllCapabilities(0, 0, pattern);
      pos = comma + 1;
    }
    if (endpoint.GetCapabilities().IsEmpty()) {
      std::fprintf(stderr, "h323ep: no codec matches %s\n", options.codecs.c_str());
      return 1;
    }
    endpoint.AddAllUserInputCapabilities(0, 1);
    endpoint.DisableFastStart(!options.fastStart);
    endpoint.DisableH245Tunneling(!options.tunnelling);
    endpoint.SetH245InSetup(options.h245InSetup);
    endpoint.SetDtmf(options.dtmf);
    endpoint.SetTransferTo(options.transferTo);
    endpoint.SetAnswerAfter(options.answerAfter);
    endpoint.SetHangupAfter(options.hangupAfter);
    endpoint.SetWakeUp([mainThread] { pthread_kill(mainThread, SIGUSR1); });
    endpoint.SetAudio(&audio);
    if (!endpoint.StartListener(h323::H323TransportAddress("ip$*:" + std::to_string(options.listenPort)))) {
      std::fprintf(stderr, "h323ep: cannot listen on port %u\n", options.listenPort);
      return 1;
    }
    if (!options.gatekeeper.empty()) {
      if (!options.password.empty()) endpoint.SetGatekeeperPassword(options.password);
      if (!endpoint.UseGatekeeper(options.gatekeeper)) rc = 2;
    }
    endpoint.SetAnswer(options.answer);
    std::string callToken;
    if (rc == 0 && !options.call.empty() && endpoint.MakeCall(options.call, callToken) == nullptr) {
      std::fprintf(stderr, "h323ep: cannot call %s\n", options.call.c_str());
      rc = 3;
    }
    if (rc == 0) {
      // Sleep until a signal, the end of the run or the next thing the endpoint has to do; the
      // endpoint's threads wake us when a call comes, goes or is established.
      const auto until = options.duration >= 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(options.duration)
                                               : std::chrono::steady_clock::time_point::max();
      for (;;) {
        endpoint.Poll();
        // A transferred call goes on as the new call: wait for that one too.
        if (!callToken.empty() && endpoint.WasCleared(callToken) && endpoint.GetAllConnections().empty()) break;
        if (options.calls > 0 && endpoint.ClearedCount() >= static_cast<size_t>(options.calls)) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
          QTRACE(3, "H323", "Duration over");
          break;
        }
        const auto due = std::min(until, endpoint.NextPollDue());
        int sig;
        if (due == std::chrono::steady_clock::time_point::max()) {
          sig = sigwaitinfo(&waitSignals, nullptr);
        } else {
          auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(due - now, std::chrono::steady_clock::duration(0)));
          timespec step{static_cast<time_t>(ns.count() / 1000000000), static_cast<long>(ns.count() % 1000000000)};
          sig = sigtimedwait(&waitSignals, nullptr, &step);
        }
        if (sig > 0 && sig != SIGUSR1) {
          QTRACE(3, "H323", "Stopped by signal " << sig);
          break;
        }
      }
    }
    endpoint.ShutDown();
  }
  recording.Close();
  qtrace::Close();
  return rc;
}
