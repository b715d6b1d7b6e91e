// H323Connection: fast start: the called party's answer to the caller's proposals and the
// caller's handling of that answer.
#include "h323/endpoint/Connection.h"

#include "platform/Trace.h"

namespace h323 {

void H323Connection::AnswerFastStart(per::Optional<std::vector<std::string>>& field,
                                     per::Optional<h225::TransportAddress>& h245) {
  std::vector<std::string> offer;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (!tunnelling_ && h245Listener_) SetTransportAddressPDU(h245.ensure(), h245Listener_->GetIp(), h245Listener_->GetPort());
    if (fastStartAnswered_) return;
    fastStartAnswered_ = true;
    offer = fastStartOffer_;
  }
  if (offer.empty()) return;
  std::vector<std::string> answer;
  if (h245_->AnswerFastStart(offer, answer)) {
    field = answer;
    QTRACE(3, "H323", "Call " << GetCallToken() << ": fast start accepted");
  } else {
    QTRACE(3, "H323", "Call " << GetCallToken() << ": fast start offer not usable, going on with H.245");
  }
}

void H323Connection::HandleFastStartAnswer(const std::vector<std::string>* answer, bool refused) {
  if (!incoming_ && answer && !h245_->FastStartActive()) {
    bool offered;
    {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      offered = fastStartOffered_;
    }
    if (offered) {
      if (h245_->HandleFastStartAnswer(*answer))
        QTRACE(3, "H323", "Call " << GetCallToken() << ": fast start accepted by the peer");
      else
        h245_->FastStartDeclined();
    }
  }
  if (!incoming_ && refused) h245_->FastStartDeclined();
}

bool H323Connection::FastStartAnswerPendingLocked() const {
  return incoming_ && !fastStartOffer_.empty() && !fastStartAnswered_;
}

bool H323Connection::IsFastStart() const { return h245_->FastStartActive(); }

}  // namespace h323
