#include "h323/h235/H235AuthProcedure1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <random>

#include "h323/h235/RasTokens.h"
#include "h323/per/Printer.h"
#include "platform/Trace.h"

namespace h323 {

namespace {
const per::ObjectId kOidA{0, 0, 8, 235, 0, 2, 1};  // token
const per::ObjectId kOidT{0, 0, 8, 235, 0, 2, 5};  // clear token
const per::ObjectId kOidU{0, 0, 8, 235, 0, 2, 6};  // HMAC-SHA1-96
constexpr size_t kHashSize = 12;

// Where the octets of NEEDLE occur in DATA (compared as unsigned octets).
std::vector<uint8_t>::const_iterator FindOctets(const std::vector<uint8_t>& data, const std::string& needle) {
  return std::search(data.begin(), data.end(), needle.begin(), needle.end(),
                     [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

const h235::CryptoToken_cryptoHashedToken* FindHashed(const h225::CryptoH323Token& t) {
  const auto* nested = static_cast<const h235::CryptoToken*>(t.find(h225::CryptoH323Token::e_nestedcryptoToken));
  if (nested == nullptr) return nullptr;
  const auto* hashed =
      static_cast<const h235::CryptoToken_cryptoHashedToken*>(nested->find(h235::CryptoToken::e_cryptoHashedToken));
  if (hashed == nullptr || hashed->tokenOID != kOidA) return nullptr;
  return hashed;
}

}  // namespace

H235AuthProcedure1::H235AuthProcedure1() : nextRandom_(std::random_device{}()) {}

void H235AuthProcedure1::SetNextRandom(uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextRandom_ = value;
}

std::string H235AuthProcedure1::ComputeHmac(const std::string& password, const uint8_t* data, size_t size) {
  unsigned char key[EVP_MAX_MD_SIZE];
  unsigned keyLen = 0;
  EVP_Digest(password.data(), password.size(), key, &keyLen, EVP_sha1(), nullptr);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned macLen = 0;
  HMAC(EVP_sha1(), key, static_cast<int>(keyLen), data, size, mac, &macLen);
  return std::string(reinterpret_cast<const char*>(mac), kHashSize);
}

void H235AuthProcedure1::PrepareTokens(h225::RasMessage& msg, const std::string& localId,
                                       const std::string& remoteId) {
  RasTokenFields f;
  if (!GetRasTokenFields(msg, f)) return;
  h225::CryptoH323Token token;
  auto& hashed = token.set_nestedcryptoToken().set_cryptoHashedToken();
  hashed.tokenOID = kOidA;
  hashed.hashedVals.tokenOID = kOidT;
  if (!remoteId.empty()) hashed.hashedVals.generalID = per::fromUtf8(remoteId);
  if (!localId.empty()) hashed.hashedVals.sendersID = per::fromUtf8(localId);
  hashed.hashedVals.timeStamp = Now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hashed.hashedVals.random = static_cast<int64_t>(nextRandom_++ & 0x7fffffff);
    // A random placeholder marks where the hash goes in the encoding (see Finalise).
    std::random_device rd;
    marker_.resize(kHashSize);
    for (auto& c : marker_) c = static_cast<char>(rd());
  }
  hashed.token.algorithmOID = kOidU;
  hashed.token.hash = per::BitString::fromBytes(marker_);
  f.cryptoTokens->ensure().push_back(std::move(token));
}

void H235AuthProcedure1::Finalise(std::vector<uint8_t>& encoded) {
  std::string marker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    marker.swap(marker_);
  }
  if (marker.size() != kHashSize) return;
  auto found = FindOctets(encoded, marker);
  if (found == encoded.end()) {
    QTRACE(1, "H235", "H.235.1: hash field not found in the encoding");
    return;
  }
  auto it = encoded.begin() + (found - encoded.cbegin());
  std::fill(it, it + kHashSize, 0);
  std::string mac = ComputeHmac(Password(), encoded.data(), encoded.size());
  std::copy(mac.begin(), mac.end(), it);
}

H235Authenticator::Result H235AuthProcedure1::Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                                                      const std::string& senderId) const {
  ConstRasTokenFields f;
  if (!GetRasTokenFields(msg, f) || !f.cryptoTokens->present) return Result::Absent;
  Result result = Result::Absent;
  for (const auto& t : f.cryptoTokens->val) {
    const auto* hashed = FindHashed(t);
    if (hashed == nullptr) continue;
    if (hashed->token.algorithmOID != kOidU || hashed->token.hash.bits != kHashSize * 8 ||
        hashed->token.hash.bytes.size() != kHashSize) {
      QTRACE(2, "H235", "H.235.1: unknown algorithm or hash size");
      return Result::Failed;
    }
    if (!hashed->hashedVals.timeStamp || !TimestampAcceptable(*hashed->hashedVals.timeStamp)) {
      QTRACE(2, "H235", "H.235.1: missing or stale time stamp");
      return Result::Failed;
    }
    if (!senderId.empty() && hashed->hashedVals.sendersID && per::toUtf8(*hashed->hashedVals.sendersID) != senderId) {
      QTRACE(2, "H235", "H.235.1: token sent by someone else");
      return Result::Failed;
    }
    const std::string& hash = hashed->token.hash.bytes;
    auto it = FindOctets(raw, hash);
    if (it == raw.end()) return Result::Failed;
    std::vector<uint8_t> zeroed(raw);
    std::fill(zeroed.begin() + (it - raw.begin()), zeroed.begin() + (it - raw.begin()) + kHashSize, 0);
    if (ComputeHmac(Password(), zeroed.data(), zeroed.size()) != hash) {
      QTRACE(2, "H235", "H.235.1: message hash does not match");
      return Result::Failed;
    }
    result = Result::OK;
  }
  return result;
}

}  // namespace h323
