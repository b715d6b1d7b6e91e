#include "SignalServer.h"

#include "h323/signalling/SignalPDU.h"
#include "platform/Trace.h"

namespace localservice {

SignalServer::SignalServer(const h323::IpAddress& ip, uint16_t port, EventSink events)
    : listener_(ip, port, true), events_(std::move(events)) {}

SignalServer::~SignalServer() { Stop(); }

bool SignalServer::Open() { return listener_.Open(); }

void SignalServer::Start() {
  listener_.Start([this](std::unique_ptr<h323::TcpSocket> socket) {
    Handle(*socket);
    socket->Close();
  });
}

void SignalServer::Stop() { listener_.Close(); }

void SignalServer::Handle(h323::TcpSocket& socket) {
  h323::SocketByteStream stream(socket);
  std::vector<uint8_t> payload;
  h323::H323SignalPDU setup;
  std::string error;
  if (socket.WaitReadable(3000) != 1 || h323::tpkt::readFrame(stream, payload) != h323::tpkt::ReadStatus::Ok ||
      !setup.Decode(payload, &error) || setup.GetQ931().type() != h323::q931::MessageType::Setup) {
    QTRACE(2, "GK", "No Setup on the call-signalling port " << error);
    events_("badsignal " + socket.PeerIp().ToString());
    return;
  }
  std::string callId;
  if (const auto* uuie = setup.GetBody().if_setup(); uuie && setup.HasUserInformation() && uuie->callIdentifier)
    callId = uuie->callIdentifier->guid;
  std::string number = setup.GetDestinationNumber();
  h323::H323SignalPDU rc;
  auto& body = rc.BuildReleaseComplete(setup.GetQ931().callReference(), true, callId, 1);  // unallocated number
  body.reason.ensure().set_calledPartyNotRegistered();
  h323::tpkt::writeFrame(stream, rc.Encode());
  events_("unreachable " + (number.empty() ? std::string("-") : number));
}

}  // namespace localservice
