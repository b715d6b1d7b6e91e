// ProgramFixture: runs the real quorvel executable as its own portable installation in a
// temporary directory, with private runtime, config and data directories, offscreen.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace testing_support {

class ProgramFixture {
 public:
  ProgramFixture() {
    root_ = dir_.path();
    QDir(root_).mkpath("bin");
    QDir(root_).mkpath("work");
    QDir(root_).mkpath("run");
    QDir(root_).mkpath("home/.config");
    QDir(root_).mkpath("home/.local/share");
    QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString bin = QString::fromLocal8Bit(std::getenv("QUORVEL_BIN_DIR"));
    CopyTree(bin, root_ + "/bin", {"quorvel", "Messages.ini", "Currency.ini", "Skins", "lang", "icons"});
  }

  /// The portable installation's directory (with the executable).
  QString BinDir() const { return root_ + "/bin"; }
  /// The working directory the program is started in (the program leaves it as it is).
  QString WorkDir() const { return root_ + "/work"; }
  /// The directory the portable program works in: its own. The trace, recordings, messages,
  /// the welcome message, handset descriptions and update files are there.
  QString OwnDir() const { return BinDir(); }
  /// The private runtime directory (lock and hand-over socket).
  QString RuntimeDir() const { return root_ + "/run"; }
  /// The trace file of a program started with the default trace settings.
  QString TracePath() const { return OwnDir() + "/quorvel.log"; }
  /// The program's store.
  QString StorePath() const { return BinDir() + "/quorvel.db"; }

  /// The environment the program runs with.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", RuntimeDir());
    env.insert("HOME", root_ + "/home");
    env.insert("XDG_CONFIG_HOME", root_ + "/home/.config");
    env.insert("XDG_DATA_HOME", root_ + "/home/.local/share");
    env.insert("QUORVEL_UNATTENDED", "1");
    return env;
  }

  /// Starts the program with ARGS; the caller owns the process.
  std::unique_ptr<QProcess> Start(const QStringList& args = {}) const {
    bool started = false;
    return Launch(Environment(), args, {}, started);
  }

  /// Starts the program with ENV and ARGS in its working directory; WRAPPER (a program and
  /// its arguments, such as "ip netns exec NS") runs it when not empty. Null when it cannot
  /// start.
  std::unique_ptr<QProcess> StartWith(const QProcessEnvironment& env, const QStringList& args = {},
                                      const QStringList& wrapper = {}) const {
    bool started = false;
    auto p = Launch(env, args, wrapper, started);
    return started ? std::move(p) : nullptr;
  }

  /// The trace file's text.
  QByteArray Trace() const {
    QFile f(TracePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  /// Waits (at most MS) until the trace holds TEXT.
  bool WaitForTrace(const QByteArray& text, int ms = 15000) const {
    return WaitFor([&] { return Trace().contains(text); }, ms);
  }

  /// Polls COND every 20 ms for at most MS.
  static bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      if (cond()) return true;
      QThread::msleep(20);
    }
    return cond();
  }

 private:
  // Starts the program as StartWith says; STARTED tells whether it did (within 5 s).
  std::unique_ptr<QProcess> Launch(const QProcessEnvironment& env, const QStringList& args,
                                   const QStringList& wrapper, bool& started) const {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(WorkDir());
    p->setProcessChannelMode(QProcess::MergedChannels);
    if (wrapper.isEmpty()) {
      p->start(BinDir() + "/quorvel", args);
    } else {
      p->start(wrapper.front(), wrapper.mid(1) + QStringList{BinDir() + "/quorvel"} + args);
    }
    started = p->waitForStarted(5000);
    return p;
  }

  static void CopyTree(const QString& from, const QString& to, const QStringList& names) {
    for (const QString& name : names) {
      QFileInfo info(from + "/" + name);
      if (!info.exists()) continue;
      if (info.isDir()) {
        QDir(to).mkpath(name);
        QStringList children = QDir(info.filePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        CopyTree(info.filePath(), to + "/" + name, children);
      } else {
        QFile::copy(info.filePath(), to + "/" + name);
      }
    }
  }

  QTemporaryDir dir_;
  QString root_;
};

/// Kills PROGRAM when it still runs.
inline void KillProgram(QProcess* program) {
  if (program && program->state() != QProcess::NotRunning) {
    program->kill();
    program->waitForFinished(3000);
  }
}

}  // namespace testing_support
