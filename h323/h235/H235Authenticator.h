// H235Authenticator: one H.235 password method for RAS messages, and H235Authenticators, the
// list of methods a gatekeeper client applies to every request and to every reply.
//
// The password is held only here; it is never traced or written anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "h323/asn/h225.h"

namespace h323 {

/// Seconds since 1970 (the clock every authenticator uses unless told otherwise).
int64_t H235Now();

class H235Authenticator {
 public:
  enum class Result {
    Absent,  ///< the message carries no token of this method
    OK,      ///< a token of this method was checked and is right
    Failed,  ///< a token of this method is wrong, stale or names someone else
  };

  virtual ~H235Authenticator() = default;
  /// Short method name for traces ("MD5", "CAT", "H.235.1").
  virtual const char* GetName() const = 0;

  /// Adds this method's token to an outgoing message. LOCAL_ID names the sender (our first
  /// alias), REMOTE_ID the receiver (the gatekeeper identifier, may be empty).
  virtual void PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string& remoteId) = 0;
  /// Completes tokens that cover the encoded message (H.235.1); ENCODED is changed in place.
  virtual void Finalise(std::vector<uint8_t>& encoded) { (void)encoded; }
  /// Checks this method's tokens in a received message (RAW is its encoding). SENDER_ID, when
  /// not empty, is who the token must name as its sender.
  virtual Result Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                          const std::string& senderId) const = 0;

  /// Sets the password (UTF-8); an authenticator without password adds and checks nothing.
  void SetPassword(const std::string& password);
  /// True when a password is set.
  bool IsActive() const;
  /// Replaces the clock (seconds since 1970), for example to rebuild a captured token.
  void SetTimeSource(std::function<int64_t()> clock);
  /// Accepted difference between a token's time stamp and our clock, in seconds (0: any).
  void SetTimestampGrace(int64_t seconds);

 protected:
  std::string Password() const;
  int64_t Now() const;
  bool TimestampAcceptable(int64_t stamp) const;

  mutable std::mutex mutex_;

 private:
  std::string password_;
  std::function<int64_t()> clock_;
  int64_t grace_ = 900;
};

/// The shared list of methods; copies share the same authenticator objects.
class H235Authenticators {
 public:
  /// Appends a method.
  void Append(std::shared_ptr<H235Authenticator> auth) { list_.push_back(std::move(auth)); }
  /// True when the list holds no method.
  bool IsEmpty() const { return list_.empty(); }
  size_t GetSize() const { return list_.size(); }
  H235Authenticator& operator[](size_t i) const { return *list_[i]; }

  /// Sets the password of every method.
  void SetPassword(const std::string& password);
  /// Every active method adds its token.
  void PrepareTokens(h225::RasMessage& msg, const std::string& localId, const std::string& remoteId) const;
  /// Every active method completes its token in the encoding.
  void Finalise(std::vector<uint8_t>& encoded) const;
  /// Checks a received message: Failed when any active method finds a wrong token, OK when
  /// at least one found a right one, Absent when no method found a token of its kind.
  H235Authenticator::Result Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                                     const std::string& senderId) const;

 private:
  std::vector<std::shared_ptr<H235Authenticator>> list_;
};

/// The methods an endpoint attaches by default: the MD5 password hash and the CAT token.
H235Authenticators CreateDefaultAuthenticators();
/// Every method this stack knows (MD5, CAT, H.235.1), for checking received requests.
H235Authenticators CreateAllAuthenticators();

}  // namespace h323
