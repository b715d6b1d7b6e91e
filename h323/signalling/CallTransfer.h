// CallTransfer: the H.450.2 call-transfer APDUs a call carries in
// H323-UU-pdu.h4501SupplementaryService — callTransferInitiate (the transferring party asks
// the transferred party to call the transferred-to number), callTransferSetup (carried in the
// new call's Setup), their return results and return errors — built and parsed as the encoded
// octet strings of that field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h323 {

/// Operation codes of H.450.2 (local values of the ROS operation code).
enum class CallTransferOperation : int64_t {
  Identify = 7,
  Abandon = 8,
  Initiate = 9,
  Setup = 10,
  Active = 11,
  Complete = 12,
  Update = 13,
  SubaddressTransfer = 14,
};

/// Error codes a transfer operation may return: the H.450.2 ones and the H.450.1 general errors
/// it uses.
enum class CallTransferErrorCode : int64_t {
  NotAvailable = 3,
  InvalidCallState = 6,
  SupplementaryServiceInteractionNotAllowed = 9,
  InvalidReroutingNumber = 1004,
  UnrecognizedCallIdentity = 1005,
  EstablishmentFailure = 1006,
  Unspecified = 1008,
};

/// One ROS APDU of a supplementary-service element, as far as call transfer needs it.
struct SupplementaryApdu {
  enum class Kind { Invoke, ReturnResult, ReturnError, Reject };
  Kind kind = Kind::Invoke;
  int64_t invokeId = 0;
  /// Operation code of an invoke or of a return result that names it; -1 when absent or
  /// global (an object identifier, not a transfer operation).
  int64_t opcode = -1;
  /// Error code of a return error (local value); -1 when global.
  int64_t errorCode = -1;
  /// callTransferInitiate / callTransferSetup: whether the argument decoded, the call
  /// identity (0..4 digits), and the rerouting number (initiate) or the transferring number
  /// (setup; empty when absent). Numbers are the first alias of the address, as text.
  bool argumentValid = false;
  std::string callIdentity;
  std::string number;
};

/// Encodes an invoke of callTransferInitiate: INVOKEID (0..65535), CALLIDENTITY (0..4
/// digits), REROUTINGNUMBER (the number the remote party is to call: a dialledDigits alias for
/// digits, an h323-ID otherwise). False with ERROR on values outside those ranges.
bool EncodeCallTransferInitiate(int64_t invokeId, const std::string& callIdentity, const std::string& reroutingNumber,
                                std::string& octets, std::string* error = nullptr);

/// Encodes an invoke of callTransferSetup (the new call's Setup): INVOKEID, CALLIDENTITY and
/// the optional TRANSFERRINGNUMBER (empty: absent). False with ERROR on bad values.
bool EncodeCallTransferSetup(int64_t invokeId, const std::string& callIdentity, const std::string& transferringNumber,
                             std::string& octets, std::string* error = nullptr);

/// Encodes the return result of OPERATION for INVOKEID (with an empty DummyRes result).
bool EncodeCallTransferResult(int64_t invokeId, CallTransferOperation operation, std::string& octets,
                              std::string* error = nullptr);

/// Encodes a return error CODE for INVOKEID.
bool EncodeCallTransferError(int64_t invokeId, CallTransferErrorCode code, std::string& octets,
                             std::string* error = nullptr);

/// Decodes one element of h4501SupplementaryService into its ROS APDUs (appended to APDUS).
/// Arguments of callTransferInitiate and callTransferSetup are decoded; argumentValid tells
/// whether that worked. False with ERROR when the element itself is not a valid
/// supplementary-service APDU.
bool DecodeSupplementaryService(const std::string& octets, std::vector<SupplementaryApdu>& apdus,
                                std::string* error = nullptr);

}  // namespace h323
