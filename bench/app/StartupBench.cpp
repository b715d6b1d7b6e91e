// Measures the time from starting the program to the first paint of its main window, over
// several runs of a copy of build/bin in a scratch directory (offscreen, a prepared store, so
// that no dialog waits). Prints the median and the spread.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "store/Store.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  QTemporaryDir dir;
  const QString bin = dir.path() + "/bin";
  const QString work = dir.path() + "/work";
  const QString run = dir.path() + "/run";
  QDir().mkpath(work);
  QDir().mkpath(run);
  QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess::execute("cp", {"-r", QUORVEL_BIN_DIR, bin});
  QFile::remove(bin + "/quorvel.db");
  {
    store::Store s((bin + "/quorvel.db").toStdString(), "mirta' dovels");
    auto session = s.OpenStore();
    s.PutInt("Version", 98);
    s.PutText("Username", "777100001");
    s.PutText("Password", "secret1");
    s.PutInt("NeedCheckCallTo", 0);
    s.PutInt("CheckForUpdates", 0);
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QFile::remove(work + "/quorvel.log");
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("QUORVEL_UNATTENDED", "1");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    QElapsedTimer t;
    t.start();
    p.start(bin + "/quorvel", {});
    double ms = -1;
    while (t.elapsed() < 10000) {
      QFile f(work + "/quorvel.log");
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains("UI\tfirst paint of the main window")) {
        ms = t.nsecsElapsed() / 1e6;
        break;
      }
      QThread::usleep(500);
    }
    p.terminate();
    p.waitForFinished(5000);
    if (ms < 0) {
      std::fprintf(stderr, "run %d: no first paint within 10 s\n", i);
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("start to first painted window: median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
              times[times.size() / 2], times.front(), times.back(), runs);
  return 0;
}
