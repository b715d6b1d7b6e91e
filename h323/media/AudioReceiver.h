// AudioReceiver: the receiving side of a call's audio. RTP packets are taken apart into codec
// frames (or, for the sample-based codecs, joined into frames by timestamp whatever their
// size) and put into the jitter buffer; on each tick of its media thread (the call's, or one
// of its own) it reads what the RTP socket holds, takes one block (about 20 ms) from the
// buffer, decodes it, lets the codec's filters see it and plays it. Frames lost on the network
// are concealed, gaps in the stream fade into silence, so the device keeps its pace and the
// filters see every block. Stop ends it at once.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "h323/codecs/Capability.h"
#include "h323/media/FrameProcessor.h"
#include "h323/media/MediaThread.h"
#include "h323/media/SoundChannelSettings.h"
#include "h323/rtp/FrameAssembler.h"
#include "h323/rtp/JitterBuffer.h"
#include "h323/rtp/RtpSession.h"

namespace h323 {

class AudioReceiver : public MediaStream {
 public:
  /// Receives CAPABILITY's codec with PAYLOADTYPE from RTP, with a jitter buffer kept between
  /// MINDELAYMS and MAXDELAYMS.
  AudioReceiver(RtpSession& rtp, const AudioCapability& capability, uint8_t payloadType, unsigned minDelayMs = 40,
                unsigned maxDelayMs = 200);
  ~AudioReceiver() override;
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;

  /// Opens the sound channel through OPENER (is-encoding false), takes the RTP session's
  /// packets and starts a thread of its own. Start the RTP session afterwards.
  bool Start(const SoundChannelOpener& opener);
  /// The same on THREAD (the call's media thread, kept by reference until Stop).
  bool Start(const SoundChannelOpener& opener, MediaThread& thread);
  /// Leaves the thread, stops taking packets and closes the sound channel. Idempotent.
  void Stop();
  bool IsRunning() const { return running_; }
  /// The decoder (filters may be added before Start).
  Codec& GetCodec() { return *codec_; }
  /// PROCESSOR sees every block given to the loudspeaker (set before Start).
  void SetFrameProcessor(std::shared_ptr<FrameProcessor> processor) { processor_ = std::move(processor); }
  /// The jitter buffer (for statistics).
  const JitterBuffer& GetJitterBuffer() const { return jitter_; }
  /// Blocks played so far.
  uint64_t BlocksPlayed() const { return blocks_; }
  /// Packets refused (wrong payload type or size).
  uint64_t PacketsRefused() const { return refused_; }
  /// Frames of a sample-based codec given up with octets missing.
  uint64_t FramesGivenUp() const { return assembler_.FramesGivenUp(); }

 private:
  void OnPacket(const RtpHeader& header, const uint8_t* payload, size_t size, int64_t arrivalMs);
  bool Tick() override;
  void TraceEnd();

  RtpSession& rtp_;
  std::unique_ptr<Codec> codec_;
  uint8_t payloadType_;
  JitterBuffer jitter_;
  FrameAssembler assembler_;  // sample-based codecs: packets of any size into frames
  std::vector<uint8_t> padded_;  // a frame shorter than the longest, for the jitter buffer
  std::shared_ptr<FrameProcessor> processor_;
  std::unique_ptr<qaudio::SoundChannel> sound_;
  std::unique_ptr<MediaThread> ownThread_;
  MediaThread* thread_ = nullptr;
  std::atomic<bool> running_{false}, stopping_{false};
  std::atomic<uint64_t> blocks_{0}, refused_{0};
  // Used by the media thread only.
  std::vector<uint8_t> encoded_;
  std::vector<int16_t> samples_;
  std::unique_ptr<bool[]> present_, lost_;
};

}  // namespace h323
