// Every kind of RAS message the client sends, captured between the client and localservice,
// decodes in tshark without malformed-packet or error-level expert notes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "RasTestSupport.h"
#include "h323/per/Codec.h"

using namespace h323;
using namespace testing_h323;

namespace {

// A UDP relay between the client and the gatekeeper that keeps what the client sends. The
// gatekeeper's own addresses in GCF and IRQ are replaced by the relay's, so that everything
// passes through it.
class RecordingRelay {
 public:
  explicit RecordingRelay(uint16_t gatekeeperPort) : gkPort_(gatekeeperPort) {
    EXPECT_TRUE(socket_.Open(IpAddress::Loopback(), 0));
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingRelay() {
    socket_.Close();
    thread_.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(socket_.LocalPort()); }
  std::vector<std::vector<uint8_t>> Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  void Run() {
    std::vector<uint8_t> data;
    IpAddress ip, client;
    uint16_t port = 0, clientPort = 0;
    while (socket_.ReadFrom(data, ip, port, -1) == UdpSocket::ReadResult::Data) {
      if (port == gkPort_) {
        h225::RasMessage msg;
        if (per::decode(msg, data)) {
          if (msg.is_gatekeeperConfirm())
            SetTransportAddressPDU(msg.gatekeeperConfirm().rasAddress, IpAddress::Loopback(), socket_.LocalPort());
          if (msg.is_infoRequest() && msg.infoRequest().replyAddress)
            SetTransportAddressPDU(*msg.infoRequest().replyAddress, IpAddress::Loopback(), socket_.LocalPort());
          data = per::encode(msg);
        }
        socket_.SendTo(data.data(), data.size(), client, clientPort);
      } else {
        client = ip;
        clientPort = port;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          sent_.push_back(data);
        }
        socket_.SendTo(data.data(), data.size(), IpAddress::Loopback(), gkPort_);
      }
    }
  }
  UdpSocket socket_;
  uint16_t gkPort_;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> sent_;
  std::thread thread_;
};

int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  return pclose(p);
}

}  // namespace

TEST(RasWire, EveryRequestDecodesInTshark) {
  std::string ignored;
  if (RunShell("command -v tshark && command -v text2pcap", ignored) != 0) GTEST_SKIP() << "tshark not installed";

  LocalService gk;
  ASSERT_TRUE(gk.Start({"--ttl", "1", "--account", "777100001:secret1", "--credit", "777100001:9.99643:credit:60"}));
  std::set<std::string> kinds;
  {
    RecordingRelay relay(gk.Port());
    RecordingEndPoint ep;
    ep.SetLocalUserName("777100001");
    ep.AddAliasName("Alice");
    ep.SetGatekeeperPassword("secret1");
    ASSERT_TRUE(ep.UseGatekeeper(relay.Address()));
    ASSERT_TRUE(gk.WaitFor("keepalive ", 3000));
    H323TransportAddress where;
    EXPECT_TRUE(ep.GetGatekeeper()->LocationRequest({"777100001"}, where));
    H323Gatekeeper::AdmissionInfo info;
    info.destinationAliases = {"4930123456"};
    info.callIdentifier = std::string(16, '\x01');
    info.conferenceId = std::string(16, '\x02');
    EXPECT_TRUE(ep.GetGatekeeper()->AdmissionRequest(info));
    EXPECT_TRUE(ep.GetGatekeeper()->DisengageRequest(info.callIdentifier, info.conferenceId, 1, false));
    ASSERT_TRUE(gk.Control("irq 777100001"));
    ASSERT_TRUE(gk.WaitFor("irr "));
    ASSERT_TRUE(gk.Control("credit 777100001 1.00643 credit 10"));
    ASSERT_TRUE(gk.WaitFor("scr "));
    ASSERT_TRUE(gk.Control("unregister 777100001"));
    ASSERT_TRUE(gk.WaitFor("ucf "));
    ASSERT_TRUE(gk.WaitFor("registered 777100001", 3000));
    ASSERT_TRUE(ep.WaitEvent("registered LocalGK", 3000, 1));
    EXPECT_TRUE(ep.RemoveGatekeeper(-1));

    std::string hex = ::testing::TempDir() + "ras-sent.txt";
    std::string pcap = ::testing::TempDir() + "ras-sent.pcap";
    std::ofstream out(hex);
    for (const auto& d : relay.Sent()) {
      h225::RasMessage msg;
      ASSERT_TRUE(per::decode(msg, d));
      kinds.insert(msg.alternativeName());
      for (size_t i = 0; i < d.size(); ++i) {
        if (i % 16 == 0) {
          char off[32];
          std::snprintf(off, sizeof off, "%s%06zx", i ? "\n" : "", i);
          out << off;
        }
        char b[4];
        std::snprintf(b, sizeof b, " %02x", d[i]);
        out << b;
      }
      out << "\n";
    }
    out.close();
    ASSERT_EQ(RunShell("text2pcap -q -u 1719,1719 '" + hex + "' '" + pcap + "' 2>&1", ignored), 0) << ignored;
    std::string decoded;
    ASSERT_EQ(RunShell("tshark -r '" + pcap + "' -V 2>&1", decoded), 0);
    EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
    std::string summary;
    RunShell("tshark -r '" + pcap + "' 2>&1", summary);
    EXPECT_NE(summary.find("RAS"), std::string::npos) << summary;
  }
  for (const char* kind : {"gatekeeperRequest", "registrationRequest", "locationRequest", "admissionRequest",
                           "disengageRequest", "infoRequestResponse", "serviceControlResponse",
                           "unregistrationConfirm", "unregistrationRequest"})
    EXPECT_EQ(kinds.count(kind), 1u) << kind;
}
