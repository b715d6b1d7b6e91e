// JitterBuffer: an adaptive playout buffer of codec frames keyed by RTP timestamp. The
// network thread puts frames as they arrive (in any order, duplicated, late or lost); the
// playout thread takes one frame per frame time. The playout delay follows the measured
// jitter between a minimum and a maximum, grows after an underrun and shrinks by dropping a
// frame while the buffer holds more than it needs. Work per call is constant and the memory
// is fixed when the buffer is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace h323 {

class JitterBuffer {
 public:
  enum class Result {
    Frame,    ///< a frame was copied out
    Lost,     ///< the frame due now never arrived (later ones did): conceal it
    Silence,  ///< nothing to play yet (buffering, or the stream paused)
  };

  struct Stats {
    uint64_t frames = 0;       ///< frames played
    uint64_t lost = 0;         ///< frames missing at their playout time
    uint64_t late = 0;         ///< frames that arrived after their playout time
    uint64_t duplicates = 0;   ///< frames received twice
    uint64_t dropped = 0;      ///< frames dropped to shrink the delay
    uint64_t underruns = 0;    ///< times the buffer ran dry while playing
    uint64_t resyncs = 0;      ///< timestamp jumps that restarted the buffer
  };

  /// FRAMESAMPLES samples and FRAMEBYTES bytes per frame at CLOCKRATE; delay kept between
  /// MINDELAYMS and MAXDELAYMS.
  JitterBuffer(unsigned frameSamples, unsigned frameBytes, unsigned minDelayMs = 40, unsigned maxDelayMs = 200,
               unsigned clockRate = 8000);

  /// Stores one frame with its RTP timestamp, arrived at ARRIVALMS (a steady clock in ms).
  /// False when the frame was not kept (late, duplicate, wrong size).
  bool Put(uint32_t timestamp, const uint8_t* data, size_t size, int64_t arrivalMs);
  /// The frame due now, into DATA (FrameBytes bytes) when the result is Frame. NOWMS is the
  /// same clock as Put's.
  Result Get(uint8_t* data, int64_t nowMs);
  /// Forgets everything (a new stream follows).
  void Reset();

  /// The playout delay aimed at (ms).
  unsigned TargetDelayMs() const;
  /// The span of audio held ahead of playout (ms).
  unsigned BufferedMs() const;
  /// Interarrival jitter estimate (ms).
  double JitterMs() const;
  Stats GetStats() const;
  unsigned FrameBytes() const { return frameBytes_; }
  unsigned FrameSamples() const { return frameSamples_; }

 private:
  struct Slot {
    bool used = false;
    uint32_t timestamp = 0;
    std::vector<uint8_t> data;
  };

  size_t IndexOf(uint32_t timestamp) const;
  void ResyncLocked(uint32_t timestamp, int64_t nowMs);
  void ClearSlots();
  unsigned MsOf(int64_t samples) const { return static_cast<unsigned>(samples * 1000 / clockRate_); }
  int64_t BufferedSamplesLocked() const;
  void UpdateTargetLocked();

  const unsigned frameSamples_, frameBytes_, minDelayMs_, maxDelayMs_, clockRate_;
  const unsigned frameMs_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  bool started_ = false;
  bool playing_ = false;
  uint32_t baseTs_ = 0;
  uint32_t playTs_ = 0;
  uint32_t maxTs_ = 0;
  int64_t bufferingSinceMs_ = 0;
  // Jitter estimate (RFC 3550) in samples, and the last transit time.
  double jitter_ = 0;
  bool haveTransit_ = false;
  int64_t lastTransit_ = 0;
  unsigned floorMs_ = 0;   // raised by underruns, decays while playout runs smoothly
  unsigned targetMs_ = 0;
  unsigned surplusCount_ = 0;
  unsigned smoothCount_ = 0;
  Stats stats_;
};

}  // namespace h323
