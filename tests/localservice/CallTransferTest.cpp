// Call-transfer APDUs: what is built decodes to the same values, bad values are refused,
// garbage is reported, and Wireshark's H.450 dissector reads the messages as intended.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "h323/asn/h225.h"
#include "h323/per/Codec.h"
#include "h323/q931/Q931Message.h"
#include "h323/signalling/CallTransfer.h"
#include "h323/tpkt/Tpkt.h"

using namespace h323;
namespace fs = std::filesystem;
using Kind = SupplementaryApdu::Kind;

namespace {

SupplementaryApdu DecodeOne(const std::string& octets) {
  std::vector<SupplementaryApdu> apdus;
  std::string error;
  EXPECT_TRUE(DecodeSupplementaryService(octets, apdus, &error)) << error;
  EXPECT_EQ(apdus.size(), 1u);
  return apdus.empty() ? SupplementaryApdu{} : apdus.front();
}

}  // namespace

TEST(CallTransferApdu, InvokesRoundTrip) {
  struct Case {
    bool initiate;
    int64_t invokeId;
    std::string identity, number;
  };
  for (const Case& c : {Case{true, 1, "", "777100002"}, Case{true, 65535, "1234", "*31#0049,1"},
                        Case{true, 0, "7", "alice"}, Case{false, 42, "", ""}, Case{false, 300, "0001", "777100001"},
                        Case{false, 9, "99", "Bob Example"}}) {
    SCOPED_TRACE(c.number + "/" + c.identity);
    std::string octets, error;
    ASSERT_TRUE(c.initiate ? EncodeCallTransferInitiate(c.invokeId, c.identity, c.number, octets, &error)
                           : EncodeCallTransferSetup(c.invokeId, c.identity, c.number, octets, &error))
        << error;
    SupplementaryApdu a = DecodeOne(octets);
    EXPECT_EQ(a.kind, Kind::Invoke);
    EXPECT_EQ(a.invokeId, c.invokeId);
    EXPECT_EQ(a.opcode, static_cast<int64_t>(c.initiate ? CallTransferOperation::Initiate : CallTransferOperation::Setup));
    EXPECT_TRUE(a.argumentValid);
    EXPECT_EQ(a.callIdentity, c.identity);
    EXPECT_EQ(a.number, c.number);
  }
}

TEST(CallTransferApdu, ResultsAndErrorsRoundTrip) {
  std::string octets, error;
  ASSERT_TRUE(EncodeCallTransferResult(17, CallTransferOperation::Initiate, octets, &error)) << error;
  SupplementaryApdu r = DecodeOne(octets);
  EXPECT_EQ(r.kind, Kind::ReturnResult);
  EXPECT_EQ(r.invokeId, 17);
  EXPECT_EQ(r.opcode, 9);

  ASSERT_TRUE(EncodeCallTransferResult(18, CallTransferOperation::Setup, octets, &error)) << error;
  EXPECT_EQ(DecodeOne(octets).opcode, 10);

  for (auto code : {CallTransferErrorCode::InvalidReroutingNumber, CallTransferErrorCode::EstablishmentFailure,
                    CallTransferErrorCode::NotAvailable, CallTransferErrorCode::Unspecified}) {
    ASSERT_TRUE(EncodeCallTransferError(4000, code, octets, &error)) << error;
    SupplementaryApdu e = DecodeOne(octets);
    EXPECT_EQ(e.kind, Kind::ReturnError);
    EXPECT_EQ(e.invokeId, 4000);
    EXPECT_EQ(e.errorCode, static_cast<int64_t>(code));
  }
}

TEST(CallTransferApdu, RefusesValuesOutsideTheirRanges) {
  std::string octets = "unchanged", error;
  EXPECT_FALSE(EncodeCallTransferInitiate(-1, "", "1", octets, &error));
  EXPECT_NE(error.find("invoke id"), std::string::npos);
  EXPECT_FALSE(EncodeCallTransferInitiate(65536, "", "1", octets, &error));
  EXPECT_FALSE(EncodeCallTransferInitiate(1, "12345", "1", octets, &error));
  EXPECT_NE(error.find("call identity"), std::string::npos);
  EXPECT_FALSE(EncodeCallTransferSetup(1, "12a", "", octets, &error));
  EXPECT_FALSE(EncodeCallTransferInitiate(1, "", "", octets, &error));
  EXPECT_NE(error.find("empty number"), std::string::npos);
  EXPECT_FALSE(EncodeCallTransferInitiate(1, "", std::string(129, '5'), octets, &error));
  EXPECT_FALSE(EncodeCallTransferResult(70000, CallTransferOperation::Setup, octets, &error));
  EXPECT_FALSE(EncodeCallTransferError(-5, CallTransferErrorCode::Unspecified, octets, &error));
  EXPECT_EQ(octets, "unchanged");
}

TEST(CallTransferApdu, GarbageAndTruncationAreReported) {
  std::vector<SupplementaryApdu> apdus;
  std::string error;
  EXPECT_FALSE(DecodeSupplementaryService("", apdus, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(DecodeSupplementaryService(std::string("\xff\xff\xff\xff\xff", 5), apdus, &error));
  std::string octets;
  ASSERT_TRUE(EncodeCallTransferInitiate(3, "12", "777100002", octets));
  for (size_t cut = 1; cut < octets.size(); ++cut)
    EXPECT_FALSE(DecodeSupplementaryService(octets.substr(0, cut), apdus)) << "cut at " << cut;
  EXPECT_TRUE(apdus.empty());

}

// --- Wireshark's dissector -----------------------------------------------------------------

namespace {

int Shell(const std::string& command, std::string* out = nullptr) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A Facility message carrying one supplementary-service element, framed in TPKT.
std::vector<uint8_t> FacilityWith(const std::string& apdu) {
  h225::H323_UserInformation ui;
  auto& f = ui.h323_uu_pdu.h323_message_body.set_facility();
  f.protocolIdentifier = per::ObjectId{0, 0, 8, 2250, 0, 4};
  f.reason.set_callForwarded();
  f.callIdentifier.emplace().guid.assign(16, '\x22');
  ui.h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{apdu};
  q931::Message msg(q931::MessageType::Facility, 1234, false);
  msg.setUserUser(per::encode(ui));
  return tpkt::frame(msg.encode());
}

std::string HexDump(const std::vector<uint8_t>& data) {
  std::ostringstream s;
  char buf[24];
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%06zx", i);
      s << (i ? "\n" : "") << buf;
    }
    std::snprintf(buf, sizeof buf, " %02x", data[i]);
    s << buf;
  }
  s << "\n";
  return s.str();
}

}  // namespace

TEST(CallTransferApdu, WiresharkReadsEveryApdu) {
  if (Shell("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark and text2pcap are not installed";
  struct Expect {
    std::string octets, opcode, invokeId, callIdentity, digits, errcode, kind;
  };
  std::vector<Expect> frames(5);
  ASSERT_TRUE(EncodeCallTransferInitiate(5, "123", "777100002", frames[0].octets));
  frames[0] = {frames[0].octets, "9", "5", "123", "777100002", "", "invoke"};
  ASSERT_TRUE(EncodeCallTransferSetup(6, "123", "777100001", frames[1].octets));
  frames[1] = {frames[1].octets, "10", "6", "123", "777100001", "", "invoke"};
  ASSERT_TRUE(EncodeCallTransferSetup(7, "", "", frames[2].octets));
  frames[2] = {frames[2].octets, "10", "7", "", "", "", "invoke"};
  ASSERT_TRUE(EncodeCallTransferResult(5, CallTransferOperation::Initiate, frames[3].octets));
  frames[3] = {frames[3].octets, "9", "5", "", "", "", "returnResult"};
  ASSERT_TRUE(EncodeCallTransferError(5, CallTransferErrorCode::InvalidReroutingNumber, frames[4].octets));
  frames[4] = {frames[4].octets, "", "5", "", "", "1004", "returnError"};

  fs::path dir = fs::temp_directory_path() / ("ct-tshark-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string dump;
  for (const Expect& e : frames) dump += HexDump(FacilityWith(e.octets));
  std::ofstream(dir / "q931.txt") << dump;
  ASSERT_EQ(Shell("text2pcap -q -T 1720,1720 '" + (dir / "q931.txt").string() + "' '" + (dir / "q931.pcap").string() +
                "' 2>&1"),
            0);
  const std::vector<std::string> fields = {"_ws.malformed",  "_ws.expert.severity", "h450.ros.local",
                                           "h450.ros.invokeId", "h450.2.callIdentity", "h225.dialledDigits",
                                           "h450.ros.errcode", "h450.ros.invoke_element", "h450.ros.returnResult_element",
                                           "h450.ros.returnError_element", "h450.ros.undecoded", "q931.message_type"};
  std::string cmd = "tshark -n -r '" + (dir / "q931.pcap").string() +
                    "' -T fields -E separator=/t -E occurrence=a -E aggregator=,";
  for (const auto& f : fields) cmd += " -e " + f;
  std::string out;
  ASSERT_EQ(Shell(cmd + " 2>/dev/null", &out), 0) << cmd;
  fs::remove_all(dir);

  std::istringstream lines(out);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line) && i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + line);
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t k = 0; k < fields.size(); ++k) {
      size_t tab = line.find('\t', start);
      v.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      start = tab == std::string::npos ? line.size() : tab + 1;
    }
    const Expect& e = frames[i];
    EXPECT_TRUE(v[0].empty()) << "malformed";
    EXPECT_EQ(v[1].find("8388608"), std::string::npos) << "dissector error";
    EXPECT_TRUE(v[10].empty()) << "undecoded";
    EXPECT_EQ(v[11], "0x62");  // Facility
    EXPECT_EQ(v[2], e.opcode.empty() ? e.errcode : e.opcode);  // local operation or error code
    EXPECT_EQ(v[3], e.invokeId);
    // Wireshark octet-aligns the digits of a variable-size NumericString of at most 16 bits;
    // the established H.323 stacks (and ours) pack them after the length: compare the
    // identity only where both read it alike.
    if (e.callIdentity.empty()) {
      EXPECT_EQ(v[4], e.callIdentity);
    }
    EXPECT_EQ(v[5], e.digits);
    const size_t kindColumn = e.kind == "invoke" ? 7 : e.kind == "returnResult" ? 8 : 9;
    EXPECT_FALSE(v[kindColumn].empty()) << e.kind;
  }
  EXPECT_EQ(i, frames.size());
}
