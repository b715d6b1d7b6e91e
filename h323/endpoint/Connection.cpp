// H323Connection: the call object itself: lifetime, locks, what it tells about the call,
// clearing, the timers of a running call and the end of its thread.
#include "h323/endpoint/Connection.h"

#include <random>

#include "h323/endpoint/EndPoint.h"
#include "platform/Trace.h"

namespace h323 {

namespace {

std::string RandomGuid() {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  std::string id(16, '\0');
  for (size_t i = 0; i < 16; i += 8) {
    uint64_t v = gen();
    for (size_t j = 0; j < 8; ++j) id[i + j] = static_cast<char>((v >> (8 * j)) & 0xff);
  }
  return id;
}

}  // namespace

H323Connection::H323Connection(H323EndPoint& endpoint, bool incoming, std::unique_ptr<TcpSocket> socket)
    : endpoint_(endpoint), incoming_(incoming), socket_(std::move(socket)) {
  setupTime_ = std::chrono::system_clock::now();
  callId_ = RandomGuid();
  conferenceId_ = RandomGuid();
  CreateH245();
}

H323Connection::~H323Connection() {
  if (socket_) socket_->Close();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  StopH245();
  media_->Close();
}

void H323Connection::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void H323Connection::Lock() {
  userMutex_.lock();
  ++lockCount_;
}

void H323Connection::Unlock() {
  std::shared_ptr<H323Connection> keep;
  if (lockCount_ > 0 && --lockCount_ == 0) keep.swap(lockedSelf_);
  userMutex_.unlock();
}

// --- Accessors -------------------------------------------------------------------------

std::string H323Connection::GetCallToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}
std::string H323Connection::GetCallIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callId_;
}
std::string H323Connection::GetConferenceIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conferenceId_;
}
unsigned H323Connection::GetCallReference() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callRef_;
}
std::string H323Connection::GetRemotePartyName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteName_;
}
std::string H323Connection::GetRemotePartyNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteNumber_;
}
std::string H323Connection::GetRemotePartyAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteAddress_;
}
H323Connection::Time H323Connection::GetSetupUpTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setupTime_;
}
H323Connection::Time H323Connection::GetConnectionStartTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectTime_;
}
H323Connection::Time H323Connection::GetConnectionEndTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endTime_;
}
CallEndReason H323Connection::GetCallEndReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endReason_;
}
unsigned H323Connection::GetQ931Cause() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return q931Cause_;
}
H323Connection::Phase H323Connection::GetPhase() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return phase_;
}

void H323Connection::SetDurationLimit(unsigned seconds) { durationLimit_ = seconds; }

// --- Clearing ------------------------------------------------------------------------

void H323Connection::SetEndReason(CallEndReason reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (endReason_ == NumCallEndReasons) endReason_ = reason;
  clearing_ = true;
  if (phase_ < ShuttingDownPhase) phase_ = ShuttingDownPhase;
}

void H323Connection::ClearCall(CallEndReason reason) {
  bool sendRelease;
  uint16_t ref;
  std::string callId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clearing_) return;
    clearing_ = true;
    if (endReason_ == NumCallEndReasons) endReason_ = reason;
    if (phase_ < ShuttingDownPhase) phase_ = ShuttingDownPhase;
    sendRelease = signalStarted_ && !releaseDone_;
    releaseDone_ = true;
    releaseSending_ = sendRelease;  // the signalling thread waits for it before it closes
    ref = callRef_;
    callId = callId_;
    if (sendRelease) q931Cause_ = Q931CauseFromCallEndReason(reason);
  }
  QTRACE(3, "H323", "Clearing call " << GetCallToken() << ": " << CallEndReasonName(reason));
  bool endSession;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    endSession = h245Started_ && !h245Ended_;
    tunnelHold_ = true;  // a tunnelled EndSessionCommand goes in the Release Complete
  }
  if (endSession) h245_->SendEndSession();
  if (sendRelease) {
    H323SignalPDU rc;
    rc.BuildReleaseComplete(ref, incoming_, callId, Q931CauseFromCallEndReason(reason));
    {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      if (!releaseApdu_.empty())
        rc.GetUserInformation().h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{releaseApdu_};
    }
    SendSignal(rc);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      releaseSending_ = false;
    }
    releaseCv_.notify_all();
  }
  socket_->Close();
}

// --- Timers --------------------------------------------------------------------------

bool H323Connection::CheckTimers() {
  using Clock = std::chrono::steady_clock;
  bool tick, endedLong;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tick = h245Started_ && !h245Socket_;
    endedLong = h245Ended_ && Clock::now() - h245EndedAt_ > std::chrono::milliseconds(1000);
  }
  if (tick) h245_->Tick();
  if (endedLong) {
    // The peer ended H.245 but sends no Release Complete.
    ClearCall(EndedByRemoteUser);
    return false;
  }
  unsigned limit = durationLimit_;
  if (limit > 0) {
    Time connected;
    Phase phase;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected = connectTime_;
      phase = phase_;
    }
    if (phase == EstablishedPhase && std::chrono::system_clock::now() - connected >= std::chrono::seconds(limit)) {
      QTRACE(2, "H323", "Call " << GetCallToken() << ": duration limit of " << limit << " s reached");
      ClearCall(EndedByDurationLimit);
      return false;
    }
  }
  return true;
}

int H323Connection::TimerWaitMs(bool h245Timers) const {
  using namespace std::chrono;
  constexpr int64_t kTimerCheckMs = 1000;
  int64_t wait = kTimerCheckMs;
  const auto now = steady_clock::now();
  auto until = [&](steady_clock::time_point t) {
    wait = std::min<int64_t>(wait, std::max<int64_t>(0, duration_cast<milliseconds>(t - now).count() + 1));
  };
  if (h245Timers) {
    if (auto next = h245_->NextDeadline()) until(*next);
  }
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (h245Ended_) until(h245EndedAt_ + milliseconds(1000));
  }
  if (unsigned limit = durationLimit_; limit > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == EstablishedPhase) {
      auto left = duration_cast<milliseconds>(connectTime_ + seconds(limit) - system_clock::now()).count();
      wait = std::min<int64_t>(wait, std::max<int64_t>(0, left + 1));
    }
  }
  return static_cast<int>(wait);
}

// --- End of the call -------------------------------------------------------------------

void H323Connection::Finish() {
  {
    // A clearing made on another thread may still be writing its Release Complete: the
    // peer must get it before the connection closes.
    std::unique_lock<std::mutex> lock(mutex_);
    releaseCv_.wait_for(lock, std::chrono::seconds(2), [this] { return !releaseSending_; });
  }
  socket_->Close();
  StopH245();
  media_->Close();
  NotifyTransferPrimary(false);
  bool announced, admitted;
  std::string token, callId, confId;
  unsigned ref;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (endReason_ == NumCallEndReasons) endReason_ = EndedByTransportFail;
    clearing_ = true;
    announced = announced_;
    admitted = admitted_;
    token = token_;
    callId = callId_;
    confId = conferenceId_;
    ref = callRef_;
  }
  if (admitted) {
    if (H323Gatekeeper* gk = endpoint_.AcquireGatekeeper(false)) {
      gk->DisengageRequest(callId, confId, ref, incoming_);
      endpoint_.ReleaseGatekeeper();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = ClearedPhase;
    endTime_ = std::chrono::system_clock::now();
  }
  // The call no longer runs for the endpoint when the hook hears of its end (a reaper joins
  // this thread, so it waits for the hook).
  endpoint_.ConnectionFinished(*this);
  if (announced) {
    QTRACE(2, "H323", "Call " << token << " cleared: " << CallEndReasonName(GetCallEndReason()));
    endpoint_.OnConnectionCleared(*this, token);
  }
}

}  // namespace h323
