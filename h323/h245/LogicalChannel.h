// LogicalChannel: one open audio channel of a call as H.245 (or fast start) agreed on it.
#pragma once

#include <memory>

#include "h323/codecs/Capability.h"
#include "h323/h245/MediaAddress.h"

namespace h323 {

struct LogicalChannel {
  /// The channel number (ours for channels we send on, the peer's for those we receive).
  unsigned number = 0;
  /// True when we send on the channel, false when we receive.
  bool transmit = false;
  /// The RTP session (1 for audio).
  unsigned sessionId = 1;
  /// The codec, with the frames per packet agreed for the channel.
  std::shared_ptr<const AudioCapability> capability;
  /// The RTP payload type of the media.
  uint8_t payloadType = 0;
  /// Transmit: where to send RTP. Receive: our RTP address.
  MediaAddress mediaAddress;
  /// The peer's RTCP address (where our reports go); may be invalid when not given.
  MediaAddress peerControlAddress;
};

}  // namespace h323
