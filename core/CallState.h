// CallState and PresenceStatus: the call-control state shown and acted on by the window.
#pragma once

namespace core {

/// Call-control state; the numbers are kept for traces and stored state.
enum class CallState : int {
  Starting = 0,
  Idle = 1,
  Calling = 2,
  HangingUp = 3,
  Ringing = 4,
  AutoAnswering = 5,
  Talking = 7,
  EnteringNumber = 12,
};

/// True in Calling, Ringing, AutoAnswering and Talking.
inline bool InCall(CallState s) {
  return s == CallState::Calling || s == CallState::Ringing || s == CallState::AutoAnswering ||
         s == CallState::Talking;
}

/// A short name for traces.
inline const char* CallStateName(CallState s) {
  switch (s) {
    case CallState::Starting: return "Starting";
    case CallState::Idle: return "Idle";
    case CallState::Calling: return "Calling";
    case CallState::HangingUp: return "HangingUp";
    case CallState::Ringing: return "Ringing";
    case CallState::AutoAnswering: return "AutoAnswering";
    case CallState::Talking: return "Talking";
    case CallState::EnteringNumber: return "EnteringNumber";
  }
  return "?";
}

/// The presence status chosen in the status selector and the tray menu.
enum class PresenceStatus : int { Offline = 0, Online = 1, DoNotDisturb = 2 };

}  // namespace core
