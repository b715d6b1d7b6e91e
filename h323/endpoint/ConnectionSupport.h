// Pieces the files of H323Connection share: a socket stream that gives up on a stalled frame,
// the H.245 and fast-start fields of a call-signalling message, and whether a capability table
// holds audio.
#pragma once

#include <string>
#include <vector>

#include "h323/codecs/CapabilityTable.h"
#include "h323/signalling/SignalPDU.h"
#include "h323/tpkt/Tpkt.h"
#include "h323/transport/TcpSocket.h"

namespace h323::connection_support {

// A byte stream over a connected socket whose reads give up when the bytes of a frame stop
// coming for a while (a peer that stalls in the middle of a frame).
class TimedSocketStream : public tpkt::ByteStream {
 public:
  TimedSocketStream(TcpSocket& socket, int timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}
  /// Reads SIZE octets, waiting at most the timeout for each piece; false when they stop.
  bool readExact(uint8_t* buf, size_t size) override;
  /// Writes all of DATA.
  bool writeAll(const uint8_t* data, size_t size) override { return socket_.Write(data, size); }

 private:
  TcpSocket& socket_;
  int timeoutMs_;
};

// The fastStart and h245Address fields of the messages that may carry them.
struct H245Fields {
  const std::vector<std::string>* fastStart = nullptr;
  const h225::TransportAddress* h245Address = nullptr;
  bool startH245 = false;
  bool fastConnectRefused = false;
};

/// The H.245 and fast-start fields of PDU (pointers into PDU).
H245Fields GetH245Fields(const H323SignalPDU& pdu);

/// True when TABLE holds an audio capability.
bool HasAudio(const CapabilityTable& table);

}  // namespace h323::connection_support
