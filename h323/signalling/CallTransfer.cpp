#include "h323/signalling/CallTransfer.h"

#include "h323/asn/h4501.h"
#include "h323/asn/h4502.h"
#include "h323/asn/x880.h"
#include "h323/h225/Aliases.h"
#include "h323/per/Codec.h"

namespace h323 {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool ValidInvokeId(int64_t id, std::string* error) {
  if (id < 0 || id > 65535) return Fail(error, "invoke id " + std::to_string(id) + " outside 0..65535");
  return true;
}

bool ValidCallIdentity(const std::string& id, std::string* error) {
  if (id.size() > 4) return Fail(error, "call identity longer than 4 digits");
  for (char c : id)
    if (c < '0' || c > '9') return Fail(error, "call identity is not made of digits");
  return true;
}

template <class T>
bool EncodeOpen(const T& value, std::string& out, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!per::encode(value, bytes, error)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool EncodeApdu(const x880::ROS& ros, std::string& octets, std::string* error) {
  h4501::SupplementaryService ss;
  ss.serviceApdu.set_rosApdus().push_back(ros);
  return EncodeOpen(ss, octets, error);
}

bool MakeAddress(const std::string& number, h4501::EndpointAddress& address, std::string* error) {
  if (number.empty()) return Fail(error, "empty number");
  if (number.size() > 128) return Fail(error, "number longer than 128 characters");
  address.destinationAddress.push_back(MakeAliasAddress(number));
  return true;
}

std::string AddressText(const h4501::EndpointAddress& address) {
  for (const auto& alias : address.destinationAddress) {
    std::string text = AliasToString(alias);
    if (!text.empty()) return text;
  }
  return {};
}

template <class T>
bool DecodeOpen(const std::string& octets, T& value) {
  return per::decode(value, reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
}

}  // namespace

bool EncodeCallTransferInitiate(int64_t invokeId, const std::string& callIdentity, const std::string& reroutingNumber,
                                std::string& octets, std::string* error) {
  if (!ValidInvokeId(invokeId, error) || !ValidCallIdentity(callIdentity, error)) return false;
  h4502::CTInitiateArg arg;
  arg.callIdentity = callIdentity;
  if (!MakeAddress(reroutingNumber, arg.reroutingNumber, error)) return false;
  x880::ROS ros;
  auto& invoke = ros.set_invoke();
  invoke.invokeId = invokeId;
  invoke.opcode.set_local() = static_cast<int64_t>(CallTransferOperation::Initiate);
  if (!EncodeOpen(arg, invoke.argument.ensure(), error)) return false;
  return EncodeApdu(ros, octets, error);
}

bool EncodeCallTransferSetup(int64_t invokeId, const std::string& callIdentity, const std::string& transferringNumber,
                             std::string& octets, std::string* error) {
  if (!ValidInvokeId(invokeId, error) || !ValidCallIdentity(callIdentity, error)) return false;
  h4502::CTSetupArg arg;
  arg.callIdentity = callIdentity;
  if (!transferringNumber.empty() && !MakeAddress(transferringNumber, arg.transferringNumber.ensure(), error))
    return false;
  x880::ROS ros;
  auto& invoke = ros.set_invoke();
  invoke.invokeId = invokeId;
  invoke.opcode.set_local() = static_cast<int64_t>(CallTransferOperation::Setup);
  if (!EncodeOpen(arg, invoke.argument.ensure(), error)) return false;
  return EncodeApdu(ros, octets, error);
}

bool EncodeCallTransferResult(int64_t invokeId, CallTransferOperation operation, std::string& octets,
                              std::string* error) {
  if (!ValidInvokeId(invokeId, error)) return false;
  x880::ROS ros;
  auto& rr = ros.set_returnResult();
  rr.invokeId = invokeId;
  auto& result = rr.result.ensure();
  result.opcode.set_local() = static_cast<int64_t>(operation);
  h4502::DummyRes dummy;
  dummy.set_extensionSeq();  // no extensions
  if (!EncodeOpen(dummy, result.result, error)) return false;
  return EncodeApdu(ros, octets, error);
}

bool EncodeCallTransferError(int64_t invokeId, CallTransferErrorCode code, std::string& octets, std::string* error) {
  if (!ValidInvokeId(invokeId, error)) return false;
  x880::ROS ros;
  auto& re = ros.set_returnError();
  re.invokeId = invokeId;
  re.errorCode.set_local() = static_cast<int64_t>(code);
  return EncodeApdu(ros, octets, error);
}

bool DecodeSupplementaryService(const std::string& octets, std::vector<SupplementaryApdu>& apdus, std::string* error) {
  h4501::SupplementaryService ss;
  if (!per::decode(ss, reinterpret_cast<const uint8_t*>(octets.data()), octets.size(), error)) return false;
  const auto* list = ss.serviceApdu.if_rosApdus();
  if (list == nullptr) return Fail(error, "supplementary service without ROS APDUs");
  for (const x880::ROS& ros : *list) {
    SupplementaryApdu a;
    if (const auto* inv = ros.if_invoke()) {
      a.kind = SupplementaryApdu::Kind::Invoke;
      a.invokeId = inv->invokeId;
      if (const int64_t* op = inv->opcode.if_local()) a.opcode = *op;
      if (a.opcode == static_cast<int64_t>(CallTransferOperation::Initiate) && inv->argument) {
        h4502::CTInitiateArg arg;
        if (DecodeOpen(*inv->argument, arg)) {
          a.argumentValid = true;
          a.callIdentity = arg.callIdentity;
          a.number = AddressText(arg.reroutingNumber);
        }
      } else if (a.opcode == static_cast<int64_t>(CallTransferOperation::Setup) && inv->argument) {
        h4502::CTSetupArg arg;
        if (DecodeOpen(*inv->argument, arg)) {
          a.argumentValid = true;
          a.callIdentity = arg.callIdentity;
          if (arg.transferringNumber) a.number = AddressText(*arg.transferringNumber);
        }
      }
    } else if (const auto* rr = ros.if_returnResult()) {
      a.kind = SupplementaryApdu::Kind::ReturnResult;
      a.invokeId = rr->invokeId;
      if (rr->result)
        if (const int64_t* op = rr->result->opcode.if_local()) a.opcode = *op;
    } else if (const auto* re = ros.if_returnError()) {
      a.kind = SupplementaryApdu::Kind::ReturnError;
      a.invokeId = re->invokeId;
      if (const int64_t* code = re->errorCode.if_local()) a.errorCode = *code;
    } else if (const auto* rj = ros.if_reject()) {
      a.kind = SupplementaryApdu::Kind::Reject;
      a.invokeId = rj->invokeId;
    } else {
      continue;  // an alternative this version does not know
    }
    apdus.push_back(std::move(a));
  }
  return true;
}

}  // namespace h323
