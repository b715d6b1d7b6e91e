// TerminationSignals: turns SIGTERM and SIGINT into a Qt signal on the event loop, so that
// the program can shut down in order (as its Exit command does) instead of dying mid-write.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  /// Installs the handlers for SIGTERM and SIGINT; one instance per process.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  /// SIGTERM or SIGINT arrived (emitted on the thread that owns this object).
  void terminationRequested(int signal);

 private:
  void OnReadable();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
