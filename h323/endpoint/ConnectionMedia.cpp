// H323Connection: media start-up: when our transmit channel may open, and starting the media
// of opened channels (held back while a Connect is on its way).
#include "h323/endpoint/Connection.h"

#include "h323/endpoint/EndPoint.h"
#include "platform/Trace.h"

namespace h323 {

void H323Connection::AllowMedia() {
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (mediaAllowed_) return;
    mediaAllowed_ = true;
  }
  h245_->SetAutoOpenTransmit(true);
}

void H323Connection::OnChannelOpened(const LogicalChannel& ch) {
  {
    // Opening devices and threads waits until the Connect is out (or was reported).
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (deferChannels_) {
      deferredChannels_.push_back(ch);
      return;
    }
  }
  // RTP is accepted only from the host the peer named for its media.
  if (ch.transmit && ch.mediaAddress.IsValid())
    media_->SetExpectedPeer(ch.mediaAddress.ip);
  else if (!ch.transmit && ch.peerControlAddress.IsValid())
    media_->SetExpectedPeer(ch.peerControlAddress.ip);
  bool ok = media_->StartChannel(ch, [this](bool isEncoding, unsigned bufferSize, Codec& codec) {
    auto channel = endpoint_.OpenAudioChannel(*this, isEncoding, bufferSize, codec);
    if (!channel)
      channel = OpenSoundChannel(endpoint_.GetSoundChannelSettings(), isEncoding, bufferSize, codec.SampleRate());
    return channel;
  });
  if (!ok) QTRACE(1, "H323", "Call " << GetCallToken() << ": cannot start the media of channel " << ch.number);
}

void H323Connection::StartDeferredChannels() {
  std::vector<LogicalChannel> channels;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    deferChannels_ = false;
    channels.swap(deferredChannels_);
  }
  for (const auto& ch : channels) OnChannelOpened(ch);
}

}  // namespace h323
