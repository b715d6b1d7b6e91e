// MediaMode: what the audio taps of the current call do with the frames they see.
#pragma once

namespace telephony {

/// What the audio taps do (values are stored/traced as numbers).
enum class MediaMode : int {
  Silent = 0,              ///< sent frames silenced (no call, or a call being cleared)
  RingBack = 1,            ///< sent frames carry the ring-back tone to the caller
  RemoteAlerting = 2,      ///< the far end of a placed call rings; sent frames silenced
  Connected = 3,           ///< conversation: microphone with gain, sent level fed
  AnswerWithGreeting = 4,  ///< the answering machine took the call; sent frames silenced
  PlayingGreeting = 5,     ///< sent frames carry the welcome message
  TakingMessage = 6,       ///< the caller's message is recorded whatever recording says
};

/// The mode as its number, for traces.
constexpr int MediaModeNumber(MediaMode mode) { return static_cast<int>(mode); }

}  // namespace telephony
