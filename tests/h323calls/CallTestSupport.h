// Test support for calls: an endpoint that records its call events and answers as told.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "h323/endpoint/EndPoint.h"
#include "tests/h323media/TestSupport.h"

namespace testing_calls {

/// One cleared call as the hook saw it.
struct ClearedCall {
  std::string token;
  h323::CallEndReason reason = h323::NumCallEndReasons;
  bool received = false;
  bool wasEstablished = false;
  std::string callId;
  std::string remoteName, remoteNumber;
  h323::H323Connection::Time start{}, connected{}, end{};
};

class CallEndPoint : public h323::H323EndPoint {
 public:
  /// An endpoint named NAME listening on 127.0.0.1 (any port).
  explicit CallEndPoint(const std::string& name);
  ~CallEndPoint() override { ShutDown(); }

  /// "ip$127.0.0.1:PORT" of the listener.
  std::string Address() const;

  std::atomic<h323::H323Connection::AnswerCallResponse> answer{h323::H323Connection::AnswerCallNow};
  /// The sound devices of the calls: CAPTURE is what the endpoint sends, PLAYBACK what it played.
  mediatest::FakeBackend backend;

  h323::H323Connection::AnswerCallResponse OnAnswerCall(h323::H323Connection& connection, const std::string& caller,
                                                        const h323::H323SignalPDU& setup,
                                                        h323::H323SignalPDU& connect) override;
  bool OnAlerting(h323::H323Connection& connection, const h323::H323SignalPDU& alerting,
                  const std::string& user) override;
  void OnConnectionEstablished(h323::H323Connection& connection, const std::string& token) override;
  void OnConnectionCleared(h323::H323Connection& connection, const std::string& token) override;
  /// Records "dtmf TONE".
  void OnUserInputTone(h323::H323Connection& connection, char tone, unsigned durationMs) override;

  /// Waits until an event line starting with PREFIX was recorded ("incoming NAME TOKEN",
  /// "alerting TOKEN", "established TOKEN", "cleared REASON TOKEN").
  bool WaitEvent(const std::string& prefix, int timeoutMs = 5000);
  /// The tones received so far, in order.
  std::string Tones() const;
  /// The token of the last incoming call.
  std::string IncomingToken() const;
  std::vector<std::string> Events() const;
  /// The cleared calls.
  std::vector<ClearedCall> Cleared() const;
  /// Waits for the first cleared call and returns it.
  ClearedCall WaitCleared(int timeoutMs = 5000);

 private:
  void Record(const std::string& line);
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<ClearedCall> cleared_;
  std::string incomingToken_;
  std::string tones_;
};

/// The number of threads of this process.
int ThreadCount();
/// Waits until the thread count is at most N (threads end a little after their join points).
bool WaitThreadCount(int n, int timeoutMs = 3000);

}  // namespace testing_calls
