#include "h323/h235/RasTokens.h"

namespace h323 {

namespace {

template <class T>
bool Take(T& body, RasTokenFields& f) {
  f.tokens = &body.tokens;
  f.cryptoTokens = &body.cryptoTokens;
  return true;
}

}  // namespace

bool GetRasTokenFields(h225::RasMessage& m, RasTokenFields& f) {
  using M = h225::RasMessage;
  switch (m.which()) {
    case M::e_gatekeeperRequest: return Take(m.gatekeeperRequest(), f);
    case M::e_gatekeeperConfirm: return Take(m.gatekeeperConfirm(), f);
    case M::e_gatekeeperReject: return Take(m.gatekeeperReject(), f);
    case M::e_registrationRequest: return Take(m.registrationRequest(), f);
    case M::e_registrationConfirm: return Take(m.registrationConfirm(), f);
    case M::e_registrationReject: return Take(m.registrationReject(), f);
    case M::e_unregistrationRequest: return Take(m.unregistrationRequest(), f);
    case M::e_unregistrationConfirm: return Take(m.unregistrationConfirm(), f);
    case M::e_unregistrationReject: return Take(m.unregistrationReject(), f);
    case M::e_admissionRequest: return Take(m.admissionRequest(), f);
    case M::e_admissionConfirm: return Take(m.admissionConfirm(), f);
    case M::e_admissionReject: return Take(m.admissionReject(), f);
    case M::e_bandwidthRequest: return Take(m.bandwidthRequest(), f);
    case M::e_bandwidthConfirm: return Take(m.bandwidthConfirm(), f);
    case M::e_bandwidthReject: return Take(m.bandwidthReject(), f);
    case M::e_disengageRequest: return Take(m.disengageRequest(), f);
    case M::e_disengageConfirm: return Take(m.disengageConfirm(), f);
    case M::e_disengageReject: return Take(m.disengageReject(), f);
    case M::e_locationRequest: return Take(m.locationRequest(), f);
    case M::e_locationConfirm: return Take(m.locationConfirm(), f);
    case M::e_locationReject: return Take(m.locationReject(), f);
    case M::e_infoRequest: return Take(m.infoRequest(), f);
    case M::e_infoRequestResponse: return Take(m.infoRequestResponse(), f);
    case M::e_unknownMessageResponse: return Take(m.unknownMessageResponse(), f);
    case M::e_requestInProgress: return Take(m.requestInProgress(), f);
    case M::e_serviceControlIndication: return Take(m.serviceControlIndication(), f);
    case M::e_serviceControlResponse: return Take(m.serviceControlResponse(), f);
    default: return false;
  }
}

bool GetRasTokenFields(const h225::RasMessage& m, ConstRasTokenFields& f) {
  RasTokenFields w;
  if (!GetRasTokenFields(const_cast<h225::RasMessage&>(m), w)) return false;
  f.tokens = w.tokens;
  f.cryptoTokens = w.cryptoTokens;
  return true;
}

bool HasRasTokens(const h225::RasMessage& m) {
  ConstRasTokenFields f;
  if (!GetRasTokenFields(m, f)) return false;
  return (f.tokens->present && !f.tokens->val.empty()) || (f.cryptoTokens->present && !f.cryptoTokens->val.empty());
}

}  // namespace h323
