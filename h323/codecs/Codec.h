// Codec: one direction of an audio codec of a call. Subclasses turn frames of 16-bit samples
// into encoded bytes or back. The filter hook lets the program see (and change) every block
// of samples: before encoding on the sending side, after decoding on the receiving side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "h323/codecs/LossConcealer.h"

namespace h323 {

/// A filter: called once per block with the 16-bit samples and their length in bytes.
using CodecFilter = std::function<void(int16_t* samples, size_t bytes)>;

class Codec {
 public:
  enum class Direction { Encoder, Decoder };

  /// A codec of audio at SAMPLERATE samples per second (8000 or 16000).
  Codec(Direction direction, std::string formatName, unsigned sampleRate = 8000)
      : direction_(direction), formatName_(std::move(formatName)), sampleRate_(sampleRate == 0 ? 8000 : sampleRate),
        concealer_(sampleRate_) {}
  virtual ~Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  /// Encoder or decoder.
  Direction GetDirection() const { return direction_; }
  /// The capability name this codec belongs to ("GSM-06.10{sw}").
  const std::string& GetFormatName() const { return formatName_; }
  /// Samples per second of the audio this codec takes and gives (8000, or 16000 wideband).
  unsigned SampleRate() const { return sampleRate_; }
  /// Samples in one codec frame (at SampleRate).
  virtual unsigned SamplesPerFrame() const = 0;
  /// Units of the RTP timestamp one frame spans; the RTP clock of a codec may run slower than
  /// its sampling (G.722 counts 8000 a second for 16000 samples).
  virtual unsigned TimestampUnitsPerFrame() const { return SamplesPerFrame(); }
  /// The RTP timestamp clock in units per second.
  unsigned TimestampRate() const { return SampleRate() / SamplesPerFrame() * TimestampUnitsPerFrame(); }
  /// Bytes of one encoded frame.
  virtual unsigned BytesPerFrame() const = 0;
  /// True for the sample-based encodings of RFC 3551 (G.711, G.722): an RTP packet may hold
  /// any whole number of octets, one octet per timestamp unit, and is joined into frames by
  /// its timestamp.
  virtual bool IsSampleBased() const { return false; }
  /// True when frames differ in size (BytesPerFrame is the largest): a packet is taken apart
  /// frame by frame with FrameBytesAt.
  virtual bool HasVariableFrames() const { return false; }
  /// Octets of the frame at DATA (AVAILABLE octets from there on); 0 when none is there.
  virtual unsigned FrameBytesAt(const uint8_t* data, size_t available) const {
    (void)data;
    return available >= BytesPerFrame() ? BytesPerFrame() : 0;
  }

  /// Frames handled together as one block (about 20 ms, at least one frame).
  unsigned FramesPerBlock() const;
  /// Samples in one block.
  unsigned SamplesPerBlock() const { return FramesPerBlock() * SamplesPerFrame(); }
  /// RTP timestamp units of one block.
  unsigned TimestampUnitsPerBlock() const { return FramesPerBlock() * TimestampUnitsPerFrame(); }
  /// Milliseconds of one block.
  unsigned BlockMs() const { return SamplesPerBlock() * 1000 / SampleRate(); }
  /// Milliseconds of one frame.
  double FrameMs() const { return SamplesPerFrame() * 1000.0 / SampleRate(); }

  /// Encodes FRAMES frames: the filters see SAMPLES (FRAMES * SamplesPerFrame samples) first
  /// and may change them; then OUT gets FRAMES * BytesPerFrame bytes. False for a decoder.
  bool Encode(int16_t* samples, unsigned frames, uint8_t* out);
  /// Decodes FRAMES frames of DATA into SAMPLES, then runs the filters on them. A null DATA
  /// stands for missing frames, and so does a false entry of PRESENT (one flag per frame) when
  /// given. A missing frame that LOST (one flag per frame) marks as lost on the network, and
  /// undecodable data, are concealed (ConcealFrame, else a fading repetition of the audio
  /// before); other missing frames are a pause: what played fades out into silence. False for
  /// an encoder or undecodable data (the filters still run).
  bool Decode(const uint8_t* data, unsigned frames, int16_t* samples, const bool* present = nullptr,
              const bool* lost = nullptr);

  /// Adds a filter; it is called on the codec's audio thread from the next block on.
  void AddFilter(CodecFilter filter);
  /// Removes every filter.
  void RemoveFilters();
  /// Number of filters installed.
  size_t FilterCount() const;

 protected:
  /// Encodes one frame.
  virtual void EncodeFrame(const int16_t* samples, uint8_t* out) = 0;
  /// Decodes one frame; false when the data is not a valid frame.
  virtual bool DecodeFrame(const uint8_t* data, int16_t* samples) = 0;
  /// Fills SAMPLES (one frame) for a lost frame by the codec's own means; false (the
  /// default) leaves it to the codec-independent concealment.
  virtual bool ConcealFrame(int16_t* samples);

 private:
  void RunFilters(int16_t* samples, size_t bytes);

  Direction direction_;
  std::string formatName_;
  unsigned sampleRate_;
  mutable std::mutex filterMutex_;
  std::vector<CodecFilter> filters_;
  LossConcealer concealer_;  // used by the decoding thread only
};

}  // namespace h323
