// H323Connection: call transfer (H.450.2): sending callTransferInitiate, the transferred
// party's new call, and the results both ways.
#include "h323/endpoint/Connection.h"

#include <algorithm>

#include "h323/endpoint/EndPoint.h"
#include "h323/signalling/CallTransfer.h"
#include "platform/Trace.h"

namespace h323 {

bool H323Connection::IsTransferredCall() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transferred_;
}

bool H323Connection::CanTransferLocked() const {
  return !clearing_ && (phase_ == AlertingPhase || phase_ == ConnectedPhase || phase_ == EstablishedPhase);
}

bool H323Connection::TransferCall(const std::string& remoteParty, const std::string& callIdentity) {
  int64_t invokeId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A call can be passed on once the called party alerts (forwarding a ringing call) and
    // any time after it is up.
    if (!CanTransferLocked()) return false;
    invokeId = nextInvokeId_++;
  }
  std::string apdu, error;
  if (!EncodeCallTransferInitiate(invokeId, callIdentity, remoteParty, apdu, &error)) {
    QTRACE(2, "H450", "Call " << GetCallToken() << ": cannot transfer to " << remoteParty << ": " << error);
    return false;
  }
  QTRACE(3, "H450", "Call " << GetCallToken() << ": asking the remote party to call " << remoteParty);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transferInitiateSent_.push_back(invokeId);
  }
  return SendSupplementary(apdu);
}

bool H323Connection::AnswersOurTransfer(const H323SignalPDU& pdu) const {
  if (!pdu.HasUserInformation()) return false;
  const auto& ss = pdu.GetUserInformation().h323_uu_pdu.h4501SupplementaryService;
  if (!ss || ss->empty()) return false;
  std::vector<int64_t> ours;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ours = transferInitiateSent_;
  }
  if (ours.empty()) return false;
  for (const auto& element : *ss) {
    std::vector<SupplementaryApdu> apdus;
    if (!DecodeSupplementaryService(element, apdus)) continue;
    for (const auto& a : apdus) {
      // The result names the operation, or only the invoke when the peer leaves it out.
      bool initiate = a.opcode < 0 || a.opcode == static_cast<int64_t>(CallTransferOperation::Initiate);
      if (a.kind == SupplementaryApdu::Kind::ReturnResult && initiate &&
          std::find(ours.begin(), ours.end(), a.invokeId) != ours.end())
        return true;
    }
  }
  return false;
}

bool H323Connection::SendSupplementary(const std::string& apdu) {
  H323SignalPDU facility;
  auto& fac = facility.BuildFacility(static_cast<uint16_t>(GetCallReference()), incoming_, GetCallIdentifier());
  fac.reason.set_undefinedReason();
  facility.GetUserInformation().h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{apdu};
  return SendSignal(facility);
}

void H323Connection::HandleSupplementary(const H323SignalPDU& pdu) {
  if (!pdu.HasUserInformation()) return;
  const auto& ss = pdu.GetUserInformation().h323_uu_pdu.h4501SupplementaryService;
  if (!ss || ss->empty()) return;
  for (const auto& element : *ss) {
    std::vector<SupplementaryApdu> apdus;
    std::string error;
    if (!DecodeSupplementaryService(element, apdus, &error)) {
      QTRACE(2, "H450", "Call " << GetCallToken() << ": supplementary service not understood: " << error);
      continue;
    }
    for (const auto& a : apdus) {
      using Op = CallTransferOperation;
      if (a.kind == SupplementaryApdu::Kind::Invoke && a.opcode == static_cast<int64_t>(Op::Initiate)) {
        if (!a.argumentValid || a.number.empty()) {
          std::string reply;
          if (EncodeCallTransferError(a.invokeId, CallTransferErrorCode::InvalidReroutingNumber, reply)) SendSupplementary(reply);
          continue;
        }
        OnTransferInitiate(a.invokeId, a.callIdentity, a.number);
      } else if (a.kind == SupplementaryApdu::Kind::Invoke && a.opcode == static_cast<int64_t>(Op::Setup)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (incoming_ && pdu.GetBody().is_setup()) {
          transferred_ = true;
          transferSetupInvoke_ = a.invokeId;
        }
      } else if (a.kind == SupplementaryApdu::Kind::ReturnError) {
        QTRACE(2, "H450", "Call " << GetCallToken() << ": the remote party could not transfer (error " << a.errorCode
                                  << ")");
      } else if (a.kind == SupplementaryApdu::Kind::ReturnResult) {
        QTRACE(3, "H450", "Call " << GetCallToken() << ": transfer operation " << a.opcode << " succeeded");
      } else if (a.kind == SupplementaryApdu::Kind::Invoke) {
        QTRACE(3, "H450", "Call " << GetCallToken() << ": supplementary operation " << a.opcode << " not supported");
      }
    }
  }
}

void H323Connection::OnTransferInitiate(int64_t invokeId, const std::string& callIdentity, const std::string& number) {
  std::string reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!CanTransferLocked() || transferInitiateInvoke_ >= 0) {
      if (EncodeCallTransferError(invokeId, CallTransferErrorCode::InvalidCallState, reply)) {
        // answered below, outside the lock
      }
    } else {
      transferInitiateInvoke_ = invokeId;
    }
  }
  if (!reply.empty()) {
    SendSupplementary(reply);
    return;
  }
  QTRACE(2, "H450", "Call " << GetCallToken() << ": transferred to " << number);
  std::string setupApdu;
  std::string transferring = GetRemotePartyNumber();
  if (!EncodeCallTransferSetup(1, callIdentity, transferring, setupApdu))
    EncodeCallTransferSetup(1, callIdentity, "", setupApdu);
  std::string token;
  if (endpoint_.MakeTransferCall(number, token, GetCallToken(), setupApdu) == nullptr) {
    QTRACE(2, "H450", "Call " << GetCallToken() << ": cannot call " << number);
    OnTransferResult(false);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  transferNewToken_ = token;
}

void H323Connection::OnTransferResult(bool ok) {
  int64_t invokeId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    invokeId = transferInitiateInvoke_;
    transferInitiateInvoke_ = -1;
    transferNewToken_.clear();
  }
  if (invokeId < 0) return;
  std::string apdu;
  if (ok) {
    // The new call is up: this one ends, telling the transferring party it worked.
    if (EncodeCallTransferResult(invokeId, CallTransferOperation::Initiate, apdu)) {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      releaseApdu_ = apdu;
    }
    ClearCall(EndedByCallForwarded);
  } else if (EncodeCallTransferError(invokeId, CallTransferErrorCode::EstablishmentFailure, apdu)) {
    SendSupplementary(apdu);
  }
}

void H323Connection::NotifyTransferPrimary(bool ok) {
  std::string primary;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (transferPrimary_.empty() || transferNotified_) return;
    transferNotified_ = true;
    primary = transferPrimary_;
  }
  if (H323Connection* p = endpoint_.FindConnectionWithLock(primary)) {
    p->OnTransferResult(ok);
    p->Unlock();
  }
}

}  // namespace h323
