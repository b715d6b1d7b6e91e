#include "h323/endpoint/ConnectionSupport.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace h323::connection_support {

bool TimedSocketStream::readExact(uint8_t* buf, size_t size) {
  while (size > 0) {
    if (socket_.WaitReadable(timeoutMs_) <= 0) return false;
    // Take what has arrived (at least one octet, which is there), never more.
    int avail = 0;
    if (ioctl(socket_.Fd(), FIONREAD, &avail) != 0 || avail < 1) avail = 1;
    size_t take = std::min(size, static_cast<size_t>(avail));
    if (!socket_.ReadExact(buf, take)) return false;
    buf += take;
    size -= take;
  }
  return true;
}

namespace {

template <typename T>
void TakeFields(const T& uuie, H245Fields& f) {
  if (uuie.fastStart) f.fastStart = &*uuie.fastStart;
  if (uuie.h245Address) f.h245Address = &*uuie.h245Address;
}

}  // namespace

H245Fields GetH245Fields(const H323SignalPDU& pdu) {
  H245Fields f;
  if (!pdu.HasUserInformation()) return f;
  const auto& body = pdu.GetBody();
  if (auto* b = body.if_setup()) TakeFields(*b, f);
  else if (auto* b2 = body.if_callProceeding()) TakeFields(*b2, f);
  else if (auto* b3 = body.if_alerting()) TakeFields(*b3, f);
  else if (auto* b4 = body.if_connect()) TakeFields(*b4, f);
  else if (auto* b5 = body.if_progress()) TakeFields(*b5, f);
  else if (auto* b6 = body.if_facility()) {
    TakeFields(*b6, f);
    f.startH245 = b6->reason.is_startH245();
    f.fastConnectRefused = b6->fastConnectRefused.present;
  }
  return f;
}

bool HasAudio(const CapabilityTable& table) {
  for (size_t i = 0; i < table.GetSize(); ++i)
    if (table[i].GetMainType() == Capability::MainType::Audio) return true;
  return false;
}

}  // namespace h323::connection_support
