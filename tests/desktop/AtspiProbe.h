// AtspiProbe: runs tests/desktop/atspi_probe.py in a desktop session, bounded in time: reads
// or presses the program's controls through the accessibility bus as a screen reader does.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdlib>

#include "DesktopSession.h"

namespace testing_support {

struct AtspiProbeResult {
  int exitCode = -1;
  QString out;
  QString err;
};

/// Runs the probe with ARGS ("tree ...", "keys ...", "press ...") in DESKTOP; waits for it.
inline AtspiProbeResult RunAtspiProbe(const DesktopSession& desktop, const QStringList& args) {
  const QString source = QString::fromLocal8Bit(std::getenv("QUORVEL_SOURCE_DIR"));
  QProcess p;
  QProcessEnvironment env = desktop.Apply(QProcessEnvironment::systemEnvironment());
  env.insert("QUORVEL_ATSPI_TIMEOUT", "40");
  p.setProcessEnvironment(env);
  p.start("/usr/bin/python3", QStringList{source + "/tests/desktop/atspi_probe.py"} + args);
  AtspiProbeResult r;
  if (!p.waitForStarted(5000)) {
    r.err = "python3 cannot be started";
    return r;
  }
  if (!p.waitForFinished(70000)) {
    p.kill();
    p.waitForFinished(3000);
    r.err = "the probe did not finish in time";
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err += QString::fromUtf8(p.readAllStandardError());
  return r;
}

}  // namespace testing_support
