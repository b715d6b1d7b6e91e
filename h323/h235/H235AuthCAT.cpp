#include "h323/h235/H235AuthCAT.h"

#include <openssl/evp.h>

#include <random>

#include "h323/h235/RasTokens.h"
#include "h323/per/Printer.h"
#include "platform/Trace.h"

namespace h323 {

namespace {
const per::ObjectId kCatOid{1, 2, 840, 113548, 10, 1, 2, 1};
}

H235AuthCAT::H235AuthCAT() : nextRandom_(static_cast<uint8_t>(std::random_device{}())) {}

std::string H235AuthCAT::ComputeChallenge(uint8_t random, const std::string& password, int64_t timestamp) {
  uint32_t ts = static_cast<uint32_t>(timestamp);
  unsigned char tsb[4] = {static_cast<unsigned char>(ts >> 24), static_cast<unsigned char>(ts >> 16),
                          static_cast<unsigned char>(ts >> 8), static_cast<unsigned char>(ts)};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, &random, 1);
  EVP_DigestUpdate(ctx, password.data(), password.size());
  EVP_DigestUpdate(ctx, tsb, 4);
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<const char*>(digest), len);
}

h235::ClearToken H235AuthCAT::MakeToken(const std::string& alias, const std::string& password, int64_t timestamp,
                                        uint8_t random) {
  h235::ClearToken ct;
  ct.tokenOID = kCatOid;
  ct.generalID = per::fromUtf8(alias);
  ct.timeStamp = timestamp;
  ct.random = random;
  ct.challenge = ComputeChallenge(random, password, timestamp);
  return ct;
}

void H235AuthCAT::PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string&) {
  RasTokenFields f;
  if (localId.empty() || !GetRasTokenFields(msg, f)) return;
  uint8_t random;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    random = ++nextRandom_;
  }
  f.tokens->ensure().push_back(MakeToken(localId, Password(), Now(), random));
}

H235Authenticator::Result H235AuthCAT::Validate(const h225::RasMessage& msg, const std::vector<uint8_t>&,
                                               const std::string& senderId) const {
  ConstRasTokenFields f;
  if (!GetRasTokenFields(msg, f) || !f.tokens->present) return Result::Absent;
  Result result = Result::Absent;
  for (const auto& t : f.tokens->val) {
    if (t.tokenOID != kCatOid) continue;
    if (!t.generalID || !t.timeStamp || !t.random || !t.challenge) {
      QTRACE(2, "H235", "CAT: token lacks a field");
      return Result::Failed;
    }
    std::string id = per::toUtf8(*t.generalID);
    while (!id.empty() && id.back() == '\0') id.pop_back();
    if (!senderId.empty() && id != senderId) {
      QTRACE(2, "H235", "CAT: token names " << id << ", expected " << senderId);
      return Result::Failed;
    }
    if (*t.random < 0 || *t.random > 255 || !TimestampAcceptable(*t.timeStamp)) {
      QTRACE(2, "H235", "CAT: bad random value or stale time stamp");
      return Result::Failed;
    }
    if (*t.challenge != ComputeChallenge(static_cast<uint8_t>(*t.random), Password(), *t.timeStamp)) {
      QTRACE(2, "H235", "CAT: challenge of " << id << " does not match");
      return Result::Failed;
    }
    result = Result::OK;
  }
  return result;
}

}  // namespace h323
