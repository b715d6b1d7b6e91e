// The gatekeeper client against localservice: registration, passwords, reject reasons,
// keep-alive, unregistration both ways, NAT detection, call credit, IRQ, LRQ, ARQ and DRQ.

#include <gtest/gtest.h>

#include <chrono>

#include "RasTestSupport.h"

using namespace h323;
using namespace testing_h323;
using Clock = std::chrono::steady_clock;

namespace {

const char kUser[] = "777100001";
const char kPassword[] = "secret1";

}  // namespace

TEST(Registration, WithAndWithoutPassword) {
  struct Case {
    std::vector<std::string> serviceArgs;
    const char* password;
  } cases[] = {
      {{}, ""},                                           // open gatekeeper
      {{"--account", "777100001:"}, ""},                  // account without password
      {{"--account", "777100001:secret1"}, kPassword},    // MD5 and CAT checked
      {{"--account", "Alice Smith:pa:ss"}, "pa:ss"},      // h323-ID alias, colon in password
  };
  for (const auto& c : cases) {
    LocalService gk;
    ASSERT_TRUE(gk.Start(c.serviceArgs));
    RecordingEndPoint ep;
    std::string user = c.serviceArgs.size() == 2 ? c.serviceArgs[1].substr(0, c.serviceArgs[1].find(':')) : kUser;
    ep.SetLocalUserName(user);
    ep.SetGatekeeperPassword(c.password);
    ASSERT_TRUE(ep.UseGatekeeper(gk.Address())) << user;
    H323Gatekeeper* client = ep.GetGatekeeper();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsRegistered());
    EXPECT_EQ(client->GetRegistrationFailReason(), 0u);
    EXPECT_EQ(client->GetGatekeeperIdentifier(), "LocalGK");
    std::string line;
    ASSERT_TRUE(gk.WaitFor("registered ", line));
    EXPECT_EQ(line, "registered " + user + " " + client->GetEndpointIdentifier() + " ttl 300");
    EXPECT_TRUE(ep.WaitEvent("registered LocalGK " + client->GetEndpointIdentifier()));
  }
}

TEST(Registration, WrongOrMissingPasswordIsSecurityDenied) {
  for (const char* password : {"secret2", ""}) {
    LocalService gk;
    ASSERT_TRUE(gk.Start({"--account", "777100001:secret1"}));
    RecordingEndPoint ep;
    ep.SetLocalUserName(kUser);
    ep.SetGatekeeperPassword(password);
    EXPECT_FALSE(ep.UseGatekeeper(gk.Address()));
    ASSERT_NE(ep.GetGatekeeper(), nullptr);  // discovery worked: the client stays with its reason
    EXPECT_EQ(ep.GetGatekeeper()->GetRegistrationFailReason(), unsigned(H323Gatekeeper::SecurityDenied));
    EXPECT_EQ(ep.GetGatekeeperFailText(), "securityDenial");
    EXPECT_TRUE(ep.WaitEvent("rejected 6 securityDenial"));
    EXPECT_TRUE(gk.WaitFor("rejected 777100001 securityDenial"));
  }
}

TEST(Registration, RejectReasonsMapToFailReasons) {
  struct Case {
    const char* reason;
    unsigned expected;
  } cases[] = {
      {"duplicateAlias", H323Gatekeeper::DuplicateAlias},
      {"invalidCallSignalAddress", H323Gatekeeper::InvalidListener},
      {"securityDenial", H323Gatekeeper::SecurityDenied},
      {"transportNotSupported", H323Gatekeeper::TransportError},
      {"resourceUnavailable", H323Gatekeeper::RegistrationRejectReasonMask | 9u},
  };
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  for (const auto& c : cases) {
    ASSERT_TRUE(gk.Control(std::string("reject ") + c.reason));
    RecordingEndPoint ep;
    ep.SetLocalUserName(kUser);
    EXPECT_FALSE(ep.UseGatekeeper(gk.Address()));
    ASSERT_NE(ep.GetGatekeeper(), nullptr);
    EXPECT_EQ(ep.GetGatekeeper()->GetRegistrationFailReason(), c.expected) << c.reason;
    EXPECT_EQ(ep.GetGatekeeperFailText(), c.reason);
  }
  EXPECT_FALSE(gk.Control("reject noSuchReason"));
}

TEST(Registration, DuplicateAliasFromAnotherEndpoint) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  RecordingEndPoint first, second;
  first.SetLocalUserName(kUser);
  second.SetLocalUserName(kUser);
  ASSERT_TRUE(first.UseGatekeeper(gk.Address()));
  EXPECT_FALSE(second.UseGatekeeper(gk.Address()));
  EXPECT_EQ(second.GetGatekeeper()->GetRegistrationFailReason(), unsigned(H323Gatekeeper::DuplicateAlias));
}

TEST(Registration, SilentGatekeeperGivesNoResponseInBoundedTime) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  ASSERT_TRUE(gk.Control("silent on"));
  RecordingEndPoint ep;  // 250 ms per attempt, 2 retries
  ep.SetLocalUserName(kUser);
  auto start = Clock::now();
  EXPECT_FALSE(ep.UseGatekeeper(gk.Address()));
  auto took = Clock::now() - start;
  EXPECT_EQ(ep.GetGatekeeper(), nullptr);  // discovery failed: no client
  EXPECT_EQ(ep.GetGatekeeperFailText(), "noResponse");
  EXPECT_GE(took, std::chrono::milliseconds(700));
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(gk.CountFor("ignored gatekeeperRequest", 300), 3);  // first send and two retries
}

TEST(Registration, DroppedRequestIsRetransmitted) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  ASSERT_TRUE(gk.Control("drop 2"));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  EXPECT_TRUE(ep.UseGatekeeper(gk.Address()));
}

TEST(Registration, KeepAliveBeforeTimeToLiveRunsOut) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--ttl", "2"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ep.SetGatekeeperTimeToLive(60);  // the gatekeeper grants only 2 seconds
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  EXPECT_EQ(ep.GetGatekeeper()->GetTimeToLive(), 2u);
  EXPECT_GE(gk.CountFor("keepalive ", 3500), 2);
  for (const auto& l : gk.Lines()) EXPECT_NE(l.rfind("expired", 0), 0u) << l;
  EXPECT_TRUE(ep.IsRegisteredWithGatekeeper());
  // Only one "registered" event: keep-alives are not new registrations.
  int registered = 0;
  for (const auto& e : ep.Events()) registered += e.rfind("registered", 0) == 0;
  EXPECT_EQ(registered, 1);
}

TEST(Registration, LostGatekeeperIsTransportError) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--ttl", "1"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  ASSERT_TRUE(gk.Control("silent on"));
  EXPECT_TRUE(ep.WaitEvent("rejected 7 noResponse", 4000));
  EXPECT_EQ(ep.GetGatekeeper()->GetRegistrationFailReason(), unsigned(H323Gatekeeper::TransportError));
}

TEST(Registration, KeepAliveAfterGatekeeperForgotGivesFullRegistration) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--ttl", "1"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  ASSERT_TRUE(gk.WaitFor("registered "));
  std::string first = ep.GetGatekeeper()->GetEndpointIdentifier();
  // The gatekeeper forgets the endpoint: the next keep-alive is answered with
  // fullRegistrationRequired and the client registers in full at once.
  ASSERT_TRUE(gk.Control("forget 777100001"));
  ASSERT_TRUE(gk.WaitFor("rejected 777100001 fullRegistrationRequired", 3000));
  std::string line;
  ASSERT_TRUE(gk.WaitFor("registered 777100001 ", line, 2000));
  EXPECT_TRUE(ep.WaitEvent("registered LocalGK", 2000, 1));
  EXPECT_NE(ep.GetGatekeeper()->GetEndpointIdentifier(), first);
  EXPECT_TRUE(ep.IsRegisteredWithGatekeeper());
}

TEST(Unregistration, ByEndpoint) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--account", "777100001:secret1"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ep.SetGatekeeperPassword(kPassword);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  std::string epId = ep.GetGatekeeper()->GetEndpointIdentifier();
  EXPECT_TRUE(ep.RemoveGatekeeper(-1));
  EXPECT_EQ(ep.GetGatekeeper(), nullptr);
  EXPECT_TRUE(gk.WaitFor("unregistered " + epId));
  EXPECT_TRUE(ep.WaitEvent("unregistered 1"));
}

TEST(Unregistration, ByGatekeeper) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--account", "777100001:secret1"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ep.SetGatekeeperPassword(kPassword);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  ASSERT_TRUE(gk.Control("unregister 777100001"));
  EXPECT_TRUE(gk.WaitFor("ucf "));  // the endpoint confirmed
  EXPECT_TRUE(ep.WaitEvent("unregistered 2"));
  // With automatic re-registration (the default) the client registers again at once.
  EXPECT_TRUE(gk.WaitFor("registered 777100001 ", 3000));
  size_t from = 1;
  EXPECT_TRUE(ep.WaitEvent("registered LocalGK", 3000, from));
  EXPECT_TRUE(ep.IsRegisteredWithGatekeeper());
}

TEST(Unregistration, ByGatekeeperWithoutReregistration) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  ASSERT_TRUE(ep.GetGatekeeper()->RegistrationRequest(false));  // keep-alive, automatic flag off
  ASSERT_TRUE(gk.WaitFor("keepalive "));
  ASSERT_TRUE(gk.Control("unregister 777100001"));
  EXPECT_TRUE(ep.WaitEvent("unregistered 2"));
  EXPECT_EQ(ep.GetGatekeeper()->GetRegistrationFailReason(), unsigned(H323Gatekeeper::UnregisteredByGatekeeper));
  EXPECT_EQ(gk.CountFor("registered ", 600), 0);
}

TEST(GatekeeperServices, NatDetectionAndCredit) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--account", "777100001:secret1", "--nat", "777100001", "--credit",
                        "777100001:12.50643:credit:3600"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ep.SetGatekeeperPassword(kPassword);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  EXPECT_TRUE(ep.WaitEvent("nat 127.0.0.1 LocalGK"));
  EXPECT_TRUE(ep.WaitEvent("credit 12.50643 credit 3600"));
  // A service control indication later in the call.
  ASSERT_TRUE(gk.Control("credit 777100001 3.20840 debit 0"));
  EXPECT_TRUE(ep.WaitEvent("credit 3.20840 debit 0"));
  EXPECT_TRUE(gk.WaitFor("scr "));
}

TEST(GatekeeperServices, NoNatWithoutMarking) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  EXPECT_FALSE(ep.WaitEvent("nat", 300));
  EXPECT_FALSE(ep.WaitEvent("credit", 1));
}

TEST(GatekeeperServices, InfoLocationAdmissionDisengage) {
  LocalService gk;
  // Behind a NAT: the location of its own alias is the gatekeeper's signalling port.
  ASSERT_TRUE(gk.Start({"--signal-port", "1733", "--nat", "777100001", "--credit", "777100001:1.00978:credit:120"}));
  RecordingEndPoint ep;
  ep.SetLocalUserName(kUser);
  ASSERT_TRUE(ep.UseGatekeeper(gk.Address()));
  H323Gatekeeper* client = ep.GetGatekeeper();

  ASSERT_TRUE(gk.Control("irq 777100001"));
  EXPECT_TRUE(gk.WaitFor("irr " + client->GetEndpointIdentifier()));

  H323TransportAddress address;
  EXPECT_TRUE(client->LocationRequest({kUser}, address));
  EXPECT_EQ(address.AsString(), "ip$127.0.0.1:1733");
  EXPECT_FALSE(client->LocationRequest({"999"}, address));

  H323Gatekeeper::AdmissionInfo info;
  info.destinationAliases = {"4930123456"};
  info.callIdentifier = std::string(16, '\x11');
  info.conferenceId = std::string(16, '\x22');
  info.callReference = 5;
  size_t before = ep.Events().size();
  EXPECT_TRUE(client->AdmissionRequest(info));
  EXPECT_EQ(info.destinationAddress.AsString(), "ip$127.0.0.1:1733");
  EXPECT_TRUE(info.gatekeeperRouted);
  EXPECT_TRUE(ep.WaitEvent("credit 1.00978 credit 120", 2000, before));
  EXPECT_TRUE(client->DisengageRequest(info.callIdentifier, info.conferenceId, 5, false));
  EXPECT_TRUE(gk.WaitFor("disengaged " + client->GetEndpointIdentifier()));
}

TEST(Listeners, StartListRemoveAndAnnounce) {
  RecordingEndPoint ep;  // has one listener on 127.0.0.1
  auto list = ep.GetListenerAddresses();
  ASSERT_EQ(list.size(), 1u);
  IpAddress ip;
  uint16_t port = 0;
  ASSERT_TRUE(list[0].GetIpAndPort(ip, port));
  EXPECT_EQ(ip, IpAddress::Loopback());
  EXPECT_NE(port, 0);
  // The same port exclusively again fails; an every-interface listener is announced with the
  // address used towards the gatekeeper.
  EXPECT_FALSE(ep.StartListener(list[0]));
  EXPECT_TRUE(ep.StartListener(H323TransportAddress("ip$*:0")));
  auto announced = ep.GetInterfaceAddresses(IpAddress::Loopback());
  ASSERT_EQ(announced.size(), 2u);
  for (const auto& a : announced) EXPECT_EQ(a.GetHost(), "127.0.0.1");
  EXPECT_TRUE(ep.RemoveListener(nullptr));
  EXPECT_TRUE(ep.GetListenerAddresses().empty());
  // A shared listener ("+") may take a port that another shared listener holds.
  ASSERT_TRUE(ep.StartListener(H323TransportAddress("ip$127.0.0.1:0+")));
  std::string shared = ep.GetListenerAddresses()[0].AsString() + "+";
  EXPECT_TRUE(ep.StartListener(H323TransportAddress(shared)));
}

TEST(Names, AliasKindsAndInterfaceTable) {
  H323EndPoint ep;
  ep.SetLocalUserName("777100001");
  EXPECT_TRUE(ep.AddAliasName("alice"));
  EXPECT_FALSE(ep.AddAliasName("alice"));
  EXPECT_EQ(ep.GetAliasNames(), (std::vector<std::string>{"777100001", "alice"}));
  ep.SetLocalUserName("bob");
  EXPECT_EQ(ep.GetAliasNames(), (std::vector<std::string>{"bob"}));
  EXPECT_FALSE(ep.RemoveAliasName("bob"));  // the last alias stays

  std::vector<InterfaceEntry> table;
  ASSERT_TRUE(H323EndPoint::GetInterfaceTable(table));
  bool loopback = false;
  for (const auto& e : table) loopback |= e.loopback && e.address.IsLoopback() && e.valid;
  EXPECT_TRUE(loopback);
}
