// H235AuthSimpleMD5: the MD5 password hash (cryptoEPPwdHash). The hash is MD5 over the PER
// encoding of a clear token {tokenOID 0.0, generalID alias, password, timeStamp}, where alias
// and password are BMPStrings ending with a NUL character.
#pragma once

#include "h323/h235/H235Authenticator.h"

namespace h323 {

class H235AuthSimpleMD5 : public H235Authenticator {
 public:
  const char* GetName() const override { return "MD5"; }
  void PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string& remoteId) override;
  Result Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                  const std::string& senderId) const override;

  /// The cryptoEPPwdHash token for ALIAS and PASSWORD at TIMESTAMP.
  static h225::CryptoH323Token MakeToken(const std::string& alias, const std::string& password, int64_t timestamp);
  /// The 16-byte hash for ALIAS and PASSWORD at TIMESTAMP.
  static std::string ComputeHash(const std::string& alias, const std::string& password, int64_t timestamp);
};

}  // namespace h323
