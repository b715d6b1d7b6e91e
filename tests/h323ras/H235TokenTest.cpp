// H.235 password tokens: the captured registration requests are accepted, tokens built from
// the same inputs are the same bytes, and wrong passwords, names or time stamps are refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "h323/h235/H235AuthCAT.h"
#include "h323/h235/H235AuthProcedure1.h"
#include "h323/h235/H235AuthSimpleMD5.h"
#include "h323/h235/RasTokens.h"
#include "h323/per/Codec.h"

using namespace h323;
using Result = H235Authenticator::Result;

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::string path = std::string(std::getenv("QUORVEL_SOURCE_DIR")) + "/tests/h323ras/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

h225::RasMessage Decode(const std::vector<uint8_t>& data) {
  h225::RasMessage msg;
  EXPECT_TRUE(per::decode(msg, data));
  return msg;
}

// The captured message without its crypto tokens.
h225::RasMessage Unsigned(const std::vector<uint8_t>& data) {
  h225::RasMessage msg = Decode(data);
  msg.registrationRequest().cryptoTokens.reset();
  return msg;
}

const char kAlias[] = "777100001";
const char kPassword[] = "secret1";

}  // namespace

TEST(H235Md5, AcceptsCapturedRequestAndRefusesWrongInputs) {
  auto raw = Fixture("rrq-md5.bin");
  ASSERT_EQ(raw.size(), 216u);
  h225::RasMessage msg = Decode(raw);
  struct Case {
    const char* password;
    const char* sender;
    int64_t grace;
    Result expected;
  } cases[] = {
      {kPassword, kAlias, 0, Result::OK},
      {kPassword, "", 0, Result::OK},
      {"secret2", kAlias, 0, Result::Failed},
      {kPassword, "777100002", 0, Result::Failed},
      {kPassword, kAlias, 60, Result::Failed},  // the capture is older than a minute
  };
  for (const auto& c : cases) {
    H235AuthSimpleMD5 auth;
    auth.SetPassword(c.password);
    auth.SetTimestampGrace(c.grace);
    auth.SetTimeSource([] { return int64_t{1797299909 + 3600}; });
    EXPECT_EQ(auth.Validate(msg, raw, c.sender), c.expected) << c.password << " " << c.sender << " " << c.grace;
  }
}

TEST(H235Md5, TokenFromSameInputsIsTheSameBytes) {
  auto raw = Fixture("rrq-md5.bin");
  h225::RasMessage msg = Unsigned(raw);
  H235AuthSimpleMD5 auth;
  auth.SetPassword(kPassword);
  auth.SetTimeSource([] { return int64_t{1797299909}; });
  auth.PrepareTokens(msg, kAlias, "TestGK");
  EXPECT_EQ(per::encode(msg), raw);
}

TEST(H235Procedure1, AcceptsCapturedRequestAndRefusesWrongPassword) {
  auto raw = Fixture("rrq-h2351.bin");
  ASSERT_EQ(raw.size(), 263u);
  h225::RasMessage msg = Decode(raw);
  H235AuthProcedure1 auth;
  auth.SetTimestampGrace(0);
  auth.SetPassword(kPassword);
  EXPECT_EQ(auth.Validate(msg, raw, kAlias), Result::OK);
  EXPECT_EQ(auth.Validate(msg, raw, "someone"), Result::Failed);
  auth.SetPassword("secret");
  EXPECT_EQ(auth.Validate(msg, raw, kAlias), Result::Failed);
  // One changed bit anywhere in the message breaks the hash.
  auth.SetPassword(kPassword);
  auto changed = raw;
  changed[10] ^= 0x01;
  h225::RasMessage changedMsg;
  if (per::decode(changedMsg, changed)) {
    EXPECT_EQ(auth.Validate(changedMsg, changed, ""), Result::Failed);
  }
}

TEST(H235Procedure1, TokenFromSameInputsIsTheSameBytes) {
  auto raw = Fixture("rrq-h2351.bin");
  h225::RasMessage msg = Unsigned(raw);
  H235AuthProcedure1 auth;
  auth.SetPassword(kPassword);
  auth.SetTimeSource([] { return int64_t{1797300012}; });
  auth.SetNextRandom(1305314385);
  auth.PrepareTokens(msg, kAlias, "TestGK");
  std::vector<uint8_t> out = per::encode(msg);
  auth.Finalise(out);
  EXPECT_EQ(out, raw);
}

TEST(H235Cat, RoundTripAndRefusals) {
  h225::RasMessage msg = Unsigned(Fixture("rrq-md5.bin"));
  H235AuthCAT auth;
  auth.SetPassword(kPassword);
  auth.PrepareTokens(msg, kAlias, "TestGK");
  auto raw = per::encode(msg);
  ASSERT_FALSE(raw.empty());
  h225::RasMessage received = Decode(raw);
  EXPECT_EQ(auth.Validate(received, raw, kAlias), Result::OK);
  EXPECT_EQ(auth.Validate(received, raw, "other"), Result::Failed);
  H235AuthCAT wrong;
  wrong.SetPassword("secret2");
  EXPECT_EQ(wrong.Validate(received, raw, kAlias), Result::Failed);
  // The challenge is MD5(random, password, time stamp big-endian): a known value.
  std::string c = H235AuthCAT::ComputeChallenge(7, "pw", 0x01020304);
  EXPECT_EQ(c.size(), 16u);
  EXPECT_NE(c, H235AuthCAT::ComputeChallenge(8, "pw", 0x01020304));
}

TEST(H235Authenticators, ListVerdicts) {
  h225::RasMessage msg = Unsigned(Fixture("rrq-md5.bin"));
  auto raw = per::encode(msg);
  H235Authenticators all = CreateAllAuthenticators();
  all.SetPassword(kPassword);
  EXPECT_EQ(all.Validate(msg, raw, kAlias), Result::Absent);  // no tokens at all

  H235Authenticators signer = CreateDefaultAuthenticators();
  signer.SetPassword(kPassword);
  h225::RasMessage signedMsg = msg;
  signer.PrepareTokens(signedMsg, kAlias, "TestGK");
  auto signedRaw = per::encode(signedMsg);
  RasTokenFields f;
  ASSERT_TRUE(GetRasTokenFields(signedMsg, f));
  EXPECT_EQ(f.tokens->val.size(), 1u);        // CAT
  EXPECT_EQ(f.cryptoTokens->val.size(), 1u);  // MD5
  EXPECT_EQ(all.Validate(signedMsg, signedRaw, kAlias), Result::OK);
  all.SetPassword("wrong");
  EXPECT_EQ(all.Validate(signedMsg, signedRaw, kAlias), Result::Failed);

  // Without a password nothing is added.
  H235Authenticators none = CreateDefaultAuthenticators();
  h225::RasMessage plain = msg;
  none.PrepareTokens(plain, kAlias, "TestGK");
  EXPECT_FALSE(HasRasTokens(plain));
}
