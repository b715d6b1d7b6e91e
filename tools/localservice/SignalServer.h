// SignalServer: the call-signalling port of localservice. Calls to numbers that no endpoint
// has registered come here (the admission sends them to this port); each is answered with
// Release Complete "unallocated number".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "h323/transport/ListenerTCP.h"

namespace localservice {

class SignalServer {
 public:
  using EventSink = std::function<void(const std::string& line)>;

  /// A server on IP:PORT (PORT 0: any free port) reporting to EVENTS.
  SignalServer(const h323::IpAddress& ip, uint16_t port, EventSink events);
  ~SignalServer();

  /// Binds and listens; false when the port cannot be used.
  bool Open();
  /// The bound port.
  uint16_t Port() const { return listener_.GetPort(); }
  /// Starts answering calls.
  void Start();
  /// Stops the listener.
  void Stop();

 private:
  void Handle(h323::TcpSocket& socket);
  h323::H323ListenerTCP listener_;
  EventSink events_;
};

}  // namespace localservice
