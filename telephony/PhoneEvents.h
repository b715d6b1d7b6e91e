// PhoneEvents: what PhoneEndPoint tells the program around it (MainFrame). The call events and
// the balance come on the stack's threads; the registration reports on the thread that
// registers (the program's registration thread): implementations hand window changes to the
// user-interface thread.
#pragma once

#include <QString>

#include <string>

#include "telephony/CallEngine.h"

namespace telephony {

class PhoneEvents {
 public:
  virtual ~PhoneEvents() = default;

  // --- Stack threads ------------------------------------------------------------------------
  /// An incoming call: the decision on it.
  virtual IncomingDecision OnIncomingCall(const CallInfo& call) = 0;
  /// A call is up (its recording file name is chosen).
  virtual void OnCallEstablished(const CallInfo& call) = 0;
  /// A call ended.
  virtual void OnCallCleared(const CallInfo& call) = 0;
  /// A sound channel of call TOKEN opened without a device (it runs silently).
  virtual void OnCallWithoutSound(const std::string& token) { (void)token; }
  /// A balance report: AMOUNT is the amount text with its three-digit currency code, MODE true
  /// for credit, DURATIONLIMIT the call time limit in seconds (0 none).
  virtual void OnBalance(const std::string& amount, bool mode, unsigned durationLimit) = 0;

  // --- Registration (the registering thread) --------------------------------------------
  /// Shows TEXT as a status message that gives way to the idle text after 5 seconds.
  virtual void ShowStatusMessage(const QString& text) = 0;
  /// The registration succeeded: the presence status becomes Online.
  virtual void OnRegistered() = 0;
  /// The registration failed and was reported: the presence status becomes Offline (which
  /// unregisters).
  virtual void OnRegistrationFailed() = 0;
  /// A registration attempt starts (it may take seconds against a silent gatekeeper): the
  /// status says so until its result is shown.
  virtual void OnRegistering() {}
  /// Shows or ends the busy cursor.
  virtual void SetBusy(bool busy) { (void)busy; }
  /// The balance is hidden until the next report.
  virtual void HideBalance() {}
  /// The listeners are up for the first time in this run: the check with the service's
  /// server starts on its own thread, once the splash window has gone (at most 2.5 s later).
  virtual void StartServiceCheck() {}
};

}  // namespace telephony
