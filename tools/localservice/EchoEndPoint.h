// EchoEndPoint: the echo number of localservice. An endpoint of the stack on its own port that
// answers every call and sends back what it hears, a fixed delay later, so that a user can
// call it and hear themselves.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LoopbackAudio.h"
#include "h323/endpoint/EndPoint.h"

namespace localservice {

class EchoEndPoint : public h323::H323EndPoint {
 public:
  /// An echo answering as NUMBER, giving back what it hears DELAYMS later.
  EchoEndPoint(const std::string& number, unsigned delayMs);
  ~EchoEndPoint() override;

  /// Listens on IP (any free port); false when it cannot.
  bool Start(const h323::IpAddress& ip);
  /// The port it listens on (0 before Start).
  uint16_t Port() const { return port_; }

  std::unique_ptr<qaudio::SoundChannel> OpenAudioChannel(h323::H323Connection& connection, bool isEncoding,
                                                        unsigned bufferSize, h323::Codec& codec) override;
  void OnConnectionEstablished(h323::H323Connection& connection, const std::string& token) override;
  void OnConnectionCleared(h323::H323Connection& connection, const std::string& token) override;

 private:
  unsigned delayMs_;
  uint16_t port_ = 0;
  std::mutex mutex_;  // guards backend_ (one open at a time) and loops_
  LoopbackBackend backend_;
  std::map<std::string, std::shared_ptr<AudioLoop>> loops_;
};

}  // namespace localservice
