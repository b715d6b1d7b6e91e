#include "h323/media/AudioReceiver.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Trace.h"

namespace h323 {

AudioReceiver::AudioReceiver(RtpSession& rtp, const AudioCapability& capability, uint8_t payloadType,
                             unsigned minDelayMs, unsigned maxDelayMs)
    : rtp_(rtp),
      codec_(capability.CreateCodec(Codec::Direction::Decoder)),
      payloadType_(payloadType),
      jitter_(codec_->TimestampUnitsPerFrame(), codec_->BytesPerFrame(), minDelayMs, maxDelayMs,
              codec_->TimestampRate()),
      assembler_(codec_->BytesPerFrame()),
      padded_(codec_->BytesPerFrame()) {}

AudioReceiver::~AudioReceiver() { Stop(); }

bool AudioReceiver::Start(const SoundChannelOpener& opener) {
  if (running_ || stopping_ || thread_) return false;
  ownThread_ = std::make_unique<MediaThread>(codec_->BlockMs());
  return Start(opener, *ownThread_);
}

bool AudioReceiver::Start(const SoundChannelOpener& opener, MediaThread& thread) {
  if (running_ || stopping_ || !opener || (thread_ && thread_ != &thread)) return false;
  sound_ = opener(false, codec_->SamplesPerBlock() * 2, *codec_);
  if (!sound_) return false;
  encoded_.assign(codec_->FramesPerBlock() * codec_->BytesPerFrame(), 0);
  samples_.assign(codec_->SamplesPerBlock(), 0);
  present_.reset(new bool[codec_->FramesPerBlock()]);
  lost_.reset(new bool[codec_->FramesPerBlock()]);
  if (processor_) processor_->SetPlayedRate(codec_->SampleRate());
  // A stream from a source the peer did not signal is taken only when it carries our codec.
  rtp_.SetStreamFormat(payloadType_, codec_->IsSampleBased() ? 1 : codec_->HasVariableFrames() ? 0 : codec_->BytesPerFrame());
  rtp_.SetPacketHandler(
      [this](const RtpHeader& h, const uint8_t* p, size_t n, int64_t t) { OnPacket(h, p, n, t); });
  QTRACE(4, "MEDIA", "receiving " << codec_->GetFormatName() << ", " << codec_->SampleRate() << " samples/s");
  running_ = true;
  thread_ = &thread;
  if (!thread.Add(this, MediaThread::Role::Playback)) {
    rtp_.SetPacketHandler(nullptr);
    running_ = false;
    return false;
  }
  return true;
}

void AudioReceiver::Stop() {
  if (stopping_.exchange(true)) return;
  rtp_.SetPacketHandler(nullptr);
  if (sound_) sound_->Abort();
  if (thread_) thread_->Remove(this);
  if (ownThread_) ownThread_->Stop();
  if (sound_) sound_->Close();
  if (running_) TraceEnd();
  running_ = false;
}

void AudioReceiver::OnPacket(const RtpHeader& h, const uint8_t* payload, size_t size, int64_t arrivalMs) {
  const unsigned frameBytes = codec_->BytesPerFrame();
  if (codec_->IsSampleBased()) {
    // Any whole number of octets, one per timestamp unit (RFC 3551), of our payload type only:
    // telephone events and comfort noise have sizes of their own.
    if (size == 0 || h.payloadType != payloadType_) {
      ++refused_;
      return;
    }
    assembler_.Put(h.timestamp, payload, size, [&](uint32_t timestamp, const uint8_t* frame) {
      jitter_.Put(timestamp, frame, frameBytes, arrivalMs);
    });
    return;
  }
  // Comfort noise is not a frame of our codec, and anything that is not whole frames cannot be
  // decoded (telephone events, for one). Other payload types of the right size are taken:
  // peers are known to label non-standard codecs with types of their own.
  bool whole = size > 0 && !(h.payloadType == 13 && h.payloadType != payloadType_);
  for (size_t off = 0; whole && off < size;) {
    const unsigned n = codec_->FrameBytesAt(payload + off, size - off);
    whole = n > 0 && n <= size - off;
    off += n;
  }
  if (!whole) {
    ++refused_;
    return;
  }
  const unsigned units = codec_->TimestampUnitsPerFrame();
  for (size_t off = 0, i = 0; off < size; ++i) {
    const unsigned n = codec_->FrameBytesAt(payload + off, size - off);
    const uint32_t timestamp = h.timestamp + static_cast<uint32_t>(i * units);
    if (n == frameBytes) {
      jitter_.Put(timestamp, payload + off, frameBytes, arrivalMs);
    } else {
      // A shorter frame goes into a slot of the longest one's size; the codec reads its own.
      std::fill(padded_.begin(), padded_.end(), 0);
      std::copy(payload + off, payload + off + n, padded_.begin());
      jitter_.Put(timestamp, padded_.data(), frameBytes, arrivalMs);
    }
    off += n;
  }
}

bool AudioReceiver::Tick() {
  if (stopping_) return false;
  rtp_.PollReceive();  // in polled mode the media thread reads the RTP socket itself
  const unsigned frames = codec_->FramesPerBlock();
  const unsigned frameBytes = codec_->BytesPerFrame();
  int64_t now = RtpSession::NowMs();
  for (unsigned f = 0; f < frames; ++f) {
    const JitterBuffer::Result r = jitter_.Get(encoded_.data() + f * frameBytes, now);
    present_[f] = r == JitterBuffer::Result::Frame;
    lost_[f] = r == JitterBuffer::Result::Lost;
  }
  codec_->Decode(encoded_.data(), frames, samples_.data(), present_.get(), lost_.get());
  if (!sound_->Write(samples_.data(), samples_.size() * sizeof(int16_t))) {
    if (!stopping_) TraceEnd();
    running_ = false;
    return false;
  }
  if (processor_) processor_->Played(samples_.data(), samples_.size(), sound_->LatencyMs());
  ++blocks_;
  return true;
}

void AudioReceiver::TraceEnd() {
  auto s = jitter_.GetStats();
  QTRACE(4, "MEDIA", "receive ended: " << s.frames << " frames played, " << s.lost << " lost, " << s.late << " late, "
                                        << s.underruns << " underruns"
                                        << (codec_->IsSampleBased()
                                                ? ", " + std::to_string(assembler_.FramesGivenUp()) + " incomplete"
                                                : std::string()));
}

}  // namespace h323
