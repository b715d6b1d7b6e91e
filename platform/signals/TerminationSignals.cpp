#include "platform/signals/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Trace.h"

namespace platform {
namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int sig) {
  unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);  // async-signal-safe
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    QTRACE(1, "SIGNAL", "cannot create the signal pipe");
    return;
  }
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
  struct sigaction action{};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

void TerminationSignals::OnReadable() {
  unsigned char byte = 0;
  while (::read(signalPipe[0], &byte, 1) == 1) {
    QTRACE(3, "SIGNAL", "signal " << static_cast<int>(byte) << " received; shutting down");
    emit terminationRequested(byte);
  }
}

}  // namespace platform
