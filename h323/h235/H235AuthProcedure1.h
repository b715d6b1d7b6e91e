// H235AuthProcedure1: H.235.1 baseline security (procedure I) for RAS: a nested crypto
// hashed token whose hash is HMAC-SHA1-96 over the whole encoded message with the hash
// field set to zero, keyed with SHA-1 of the password.
#pragma once

#include "h323/h235/H235Authenticator.h"

namespace h323 {

class H235AuthProcedure1 : public H235Authenticator {
 public:
  H235AuthProcedure1();
  const char* GetName() const override { return "H.235.1"; }
  void PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string& remoteId) override;
  void Finalise(std::vector<uint8_t>& encoded) override;
  Result Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                  const std::string& senderId) const override;

  /// Sets the random value of the next token (it counts up from there).
  void SetNextRandom(uint32_t value);
  /// HMAC-SHA1-96 of DATA keyed with SHA-1 of PASSWORD (12 bytes).
  static std::string ComputeHmac(const std::string& password, const uint8_t* data, size_t size);

 private:
  uint32_t nextRandom_;
  std::string marker_;  // the placeholder hash of the token prepared last
};

}  // namespace h323
