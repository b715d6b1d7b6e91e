// H235AuthCAT: the CAT clear token (tokenOID 1.2.840.113548.10.1.2.1) that many gatekeepers
// check: generalID the sender's alias, a time stamp, an 8-bit random value and the challenge
// MD5(random octet, password, time stamp as 32-bit big-endian).
#pragma once

#include "h323/h235/H235Authenticator.h"

namespace h323 {

class H235AuthCAT : public H235Authenticator {
 public:
  H235AuthCAT();
  const char* GetName() const override { return "CAT"; }
  void PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string& remoteId) override;
  Result Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                  const std::string& senderId) const override;

  /// The CAT clear token for ALIAS and PASSWORD at TIMESTAMP with RANDOM.
  static h235::ClearToken MakeToken(const std::string& alias, const std::string& password, int64_t timestamp,
                                    uint8_t random);
  /// The 16-byte challenge.
  static std::string ComputeChallenge(uint8_t random, const std::string& password, int64_t timestamp);

 private:
  uint8_t nextRandom_;
};

}  // namespace h323
