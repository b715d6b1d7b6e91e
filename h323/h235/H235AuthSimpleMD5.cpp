#include "h323/h235/H235AuthSimpleMD5.h"

#include <openssl/evp.h>

#include "h323/h225/Aliases.h"
#include "h323/h235/RasTokens.h"
#include "h323/per/Codec.h"
#include "h323/per/Printer.h"
#include "platform/Trace.h"

namespace h323 {

namespace {

const per::ObjectId kMd5Oid{1, 2, 840, 113549, 2, 5};

std::u16string WithNul(const std::string& s) {
  std::u16string u = per::fromUtf8(s);
  if (u.empty() || u.back() != 0) u.push_back(0);
  return u;
}

}  // namespace

std::string H235AuthSimpleMD5::ComputeHash(const std::string& alias, const std::string& password, int64_t timestamp) {
  h235::ClearToken ct;
  ct.tokenOID = per::ObjectId{0, 0};
  ct.generalID = WithNul(alias);
  ct.password = WithNul(password);
  ct.timeStamp = timestamp;
  std::vector<uint8_t> enc;
  if (!per::encode(ct, enc)) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(enc.data(), enc.size(), digest, &len, EVP_md5(), nullptr);
  std::string out(reinterpret_cast<const char*>(digest), len);
  // The encoding holds the password: wipe it before the buffer is freed.
  std::fill(enc.begin(), enc.end(), 0);
  return out;
}

h225::CryptoH323Token H235AuthSimpleMD5::MakeToken(const std::string& alias, const std::string& password,
                                                  int64_t timestamp) {
  h225::CryptoH323Token token;
  auto& h = token.set_cryptoEPPwdHash();
  SetAliasAddress(alias, h.alias);
  h.timeStamp = timestamp;
  h.token.algorithmOID = kMd5Oid;
  h.token.hash = per::BitString::fromBytes(ComputeHash(alias, password, timestamp));
  return token;
}

void H235AuthSimpleMD5::PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string&) {
  RasTokenFields f;
  if (localId.empty() || !GetRasTokenFields(msg, f)) return;
  f.cryptoTokens->ensure().push_back(MakeToken(localId, Password(), Now()));
}

H235Authenticator::Result H235AuthSimpleMD5::Validate(const h225::RasMessage& msg, const std::vector<uint8_t>&,
                                                     const std::string& senderId) const {
  ConstRasTokenFields f;
  if (!GetRasTokenFields(msg, f) || !f.cryptoTokens->present) return Result::Absent;
  Result result = Result::Absent;
  for (const auto& t : f.cryptoTokens->val) {
    const auto* h = static_cast<const h225::CryptoH323Token_cryptoEPPwdHash*>(t.find(h225::CryptoH323Token::e_cryptoEPPwdHash));
    if (h == nullptr) continue;
    std::string alias = AliasToString(h->alias);
    if (h->token.algorithmOID != kMd5Oid) {
      QTRACE(2, "H235", "MD5: unknown algorithm " << h->token.algorithmOID.str());
      return Result::Failed;
    }
    if (!senderId.empty() && alias != senderId) {
      QTRACE(2, "H235", "MD5: token names " << alias << ", expected " << senderId);
      return Result::Failed;
    }
    if (!TimestampAcceptable(h->timeStamp)) {
      QTRACE(2, "H235", "MD5: stale time stamp " << h->timeStamp);
      return Result::Failed;
    }
    if (h->token.hash.bits != 128 || h->token.hash.bytes != ComputeHash(alias, Password(), h->timeStamp)) {
      QTRACE(2, "H235", "MD5: password hash of " << alias << " does not match");
      return Result::Failed;
    }
    result = Result::OK;
  }
  return result;
}

}  // namespace h323
