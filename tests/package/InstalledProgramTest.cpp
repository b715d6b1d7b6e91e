// The program as installed by `cmake --install` into a prefix with blanks, and as a read-only
// portable copy: it reads its data from the installation, writes only per user under the XDG
// data directory, leaves updates to the package system, and two users keep apart.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <memory>

#include "store/Store.h"
#include "store/StorePassword.h"
#include "tests/app/ProgramFixture.h"

namespace {

using testing_support::ProgramFixture;

// Every file under DIR with its size and modification time: what "nothing was written" compares.
std::map<QString, QString> Snapshot(const QString& dir) {
  std::map<QString, QString> files;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    files[info.filePath()] = QString::number(info.size()) + "@" +
                             QString::number(info.lastModified().toMSecsSinceEpoch());
  }
  return files;
}

// A user of the machine: a home with its own XDG directories and runtime directory.
struct User {
  explicit User(const QString& root) : home(root) {
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString DataDir() const { return home + "/.local/share/quorvel"; }
  QString Trace() const {
    QFile f(DataDir() + "/quorvel.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // A store with an account, so that no dialog waits at start; the automatic update check
  // stays on, the callto check as CALLTO says.
  void PrepareStore(const char* username, bool callto = true) const {
    QDir().mkpath(DataDir());
    store::Store s((DataDir() + "/quorvel.db").toStdString(), store::kDefaultStorePassword);
    auto session = s.OpenStore();
    ASSERT_TRUE(session.IsOpen());
    s.PutInt("Version", 98);
    s.PutText("Username", username);
    s.PutText("Password", "secret1");
    if (!callto) s.PutInt("NeedCheckCallTo", 0);
  }
  std::unique_ptr<QProcess> Start(const QString& executable, const QString& workDir) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.remove("XDG_DATA_HOME");  // the default under HOME, created by the program
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("QUORVEL_UNATTENDED", "1");
    env.insert("QUORVEL_TRACE_STDERR", "4");
    env.insert("QUORVEL_TEST_GATEKEEPERS", "127.0.0.1:9");  // nobody answers: registration fails quietly
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(workDir);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(executable, {});
    p->waitForStarted(5000);
    return p;
  }
  QString home;
};

void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(3000);
  }
}

class InstalledProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    prefix_ = tmp_.path() + "/opt/my prefix";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QString::fromLocal8Bit(std::getenv("QUORVEL_CMAKE")),
                  {"--install", QString::fromLocal8Bit(std::getenv("QUORVEL_BUILD_DIR")), "--prefix", prefix_});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    QDir().mkpath(tmp_.path() + "/work");
  }
  QString Executable() const { return prefix_ + "/bin/quorvel"; }
  QString WorkDir() const { return tmp_.path() + "/work"; }

  QTemporaryDir tmp_;
  QString prefix_;
};

TEST_F(InstalledProgramTest, InstalledLayoutHasEverythingInItsPlace) {
  for (const char* path : {"bin/quorvel", "bin/quorvel-hidprobe", "share/quorvel/Messages.ini",
                           "share/quorvel/Currency.ini", "share/quorvel/Skins/quorvel.ini",
                           "share/quorvel/lang/en/Messages.ini", "share/quorvel/lang/ru/Messages.ini",
                           "share/quorvel/icons/128.png", "share/quorvel/handsets/QuorvelTestHandset.hid",
                           "share/applications/com.quorvel.Quorvel.desktop",
                           "share/metainfo/com.quorvel.Quorvel.metainfo.xml",
                           "share/icons/hicolor/16x16/apps/quorvel.png", "share/icons/hicolor/256x256/apps/quorvel.png",
                           "lib/udev/rules.d/70-quorvel-handsets.rules", "share/doc/quorvel/copyright",
                           "share/doc/quorvel/changelog.Debian.gz", "share/man/man1/quorvel.1.gz",
                           "share/man/man1/quorvel-hidprobe.1.gz"})
    EXPECT_TRUE(QFileInfo::exists(prefix_ + "/" + path)) << path;
  // Nothing of the build tree is referred to: the rule runs the installed probe, quoted for
  // udev because of the blank in the prefix.
  QFile rule(prefix_ + "/lib/udev/rules.d/70-quorvel-handsets.rules");
  ASSERT_TRUE(rule.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(rule.readAll());
  EXPECT_TRUE(text.contains("IMPORT{program}=\"'" + prefix_ + "/bin/quorvel-hidprobe' --udev %S%p\"")) << text.toStdString();
  EXPECT_FALSE(text.contains(QString::fromLocal8Bit(std::getenv("QUORVEL_BUILD_DIR")))) << text.toStdString();
  QFile entry(prefix_ + "/share/applications/com.quorvel.Quorvel.desktop");
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString desktop = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(desktop.contains("MimeType=x-scheme-handler/callto;x-scheme-handler/tel;x-scheme-handler/h323;"));
  EXPECT_TRUE(desktop.contains("Exec=quorvel %u"));
  EXPECT_TRUE(desktop.contains("Icon=quorvel"));
}

// The desktop entry and the AppStream file pass the desktop's own validators (when installed).
TEST_F(InstalledProgramTest, DesktopFilesValidate) {
  struct Check {
    const char* tool;
    QStringList args;
  };
  const Check checks[] = {
      {"desktop-file-validate", {prefix_ + "/share/applications/com.quorvel.Quorvel.desktop"}},
      {"appstreamcli", {"validate", "--no-net", prefix_ + "/share/metainfo/com.quorvel.Quorvel.metainfo.xml"}},
  };
  int ran = 0;
  for (const Check& c : checks) {
    const QString tool = QStandardPaths::findExecutable(c.tool);
    if (tool.isEmpty()) continue;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, c.args);
    ASSERT_TRUE(p.waitForFinished(60000)) << c.tool;
    EXPECT_EQ(p.exitCode(), 0) << c.tool << ":\n" << p.readAll().toStdString();
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed";
}

// Two users start the installed program at the same time: each gets its own per-user
// directory, store, trace and instance; nothing is written into the prefix; the automatic
// update check is left to the package system; the package answers the callto question.
TEST_F(InstalledProgramTest, TwoUsersRunItSideBySideWritingOnlyTheirOwnFiles) {
  const auto before = Snapshot(prefix_);
  User alice(tmp_.path() + "/home/alice"), bob(tmp_.path() + "/home/bob");
  alice.PrepareStore("777100001");
  bob.PrepareStore("777100002");
  auto a = alice.Start(Executable(), WorkDir());
  auto b = bob.Start(Executable(), WorkDir());
  for (User* u : {&alice, &bob}) {
    ASSERT_TRUE(ProgramFixture::WaitFor([&] { return u->Trace().contains("UPDATE\tno update check"); }, 30000))
        << "trace of " << u->home.toStdString() << ":\n" << u->Trace().toStdString() << "\noutput:\n"
        << (u == &alice ? a : b)->readAll().toStdString();
    const QString trace = u->Trace();
    EXPECT_TRUE(trace.contains("MAIN\tper-user files in " + u->DataDir() + "/ (installed in " + prefix_ + "/bin/)"))
        << trace.toStdString();
    EXPECT_TRUE(trace.contains("MAIN\tfirst heartbeat")) << "each user has an instance of their own";
    EXPECT_TRUE(trace.contains("is an installation the package system updates"));
    EXPECT_FALSE(QFileInfo::exists(u->home + "/.local/share/applications")) << "no user entry is needed";
  }
  Stop(*a);
  Stop(*b);
  const QString outputA = QString::fromUtf8(a->readAll());
  EXPECT_TRUE(outputA.contains("CALLTO\tthe installed " + prefix_ + "/share/applications/com.quorvel.Quorvel.desktop handles callto"))
      << outputA.toStdString();
  // The store of each user holds their own account still; nothing is left in the work directory.
  for (auto [u, name] : {std::pair{&alice, "777100001"}, std::pair{&bob, "777100002"}}) {
    store::Store s((u->DataDir() + "/quorvel.db").toStdString(), store::kDefaultStorePassword);
    std::string username;
    EXPECT_TRUE(s.GetText("Username", username));
    EXPECT_EQ(username, name);
  }
  EXPECT_TRUE(QDir(WorkDir()).isEmpty()) << "the started-in directory stays untouched";
  EXPECT_EQ(Snapshot(prefix_), before) << "an installed program never writes into its prefix";
}

// An installation whose data directory is gone: the start fails with the error box, and what
// is missing is said.
TEST_F(InstalledProgramTest, MissingDataDirectoryIsNamed) {
  ASSERT_TRUE(QDir(prefix_ + "/share/quorvel").removeRecursively());
  User carol(tmp_.path() + "/home/carol");
  auto p = carol.Start(Executable(), WorkDir());
  ASSERT_TRUE(p->waitForFinished(30000));
  EXPECT_EQ(p->exitCode(), 1);
  const QString output = QString::fromUtf8(p->readAll());
  EXPECT_TRUE(output.contains("no data directory: neither " + prefix_ + "/bin/ nor " + prefix_ + "/share/quorvel/"))
      << output.toStdString();
}

// A portable copy in a directory without write permission runs and keeps its files per user;
// the copy itself is left as it was.
TEST(ReadOnlyPortableCopy, RunsWithPerUserFiles) {
  ProgramFixture fx;
  const auto before = Snapshot(fx.BinDir());
  ASSERT_EQ(::chmod(fx.BinDir().toLocal8Bit().constData(), 0555), 0);
  User dave(QDir::cleanPath(fx.WorkDir() + "/../home/dave"));
  dave.PrepareStore("777100004", false);  // a portable copy asks the callto question itself
  auto p = dave.Start(fx.BinDir() + "/quorvel", fx.WorkDir());
  const bool started = ProgramFixture::WaitFor([&] { return dave.Trace().contains("UPDATE\tno update check"); }, 30000);
  Stop(*p);
  ::chmod(fx.BinDir().toLocal8Bit().constData(), 0755);
  ASSERT_TRUE(started) << dave.Trace().toStdString() << p->readAll().toStdString();
  EXPECT_TRUE(dave.Trace().contains("MAIN\tper-user files in " + dave.DataDir() + "/ (" + fx.BinDir() +
                                    "/ is not writable)"))
      << dave.Trace().toStdString();
  EXPECT_EQ(Snapshot(fx.BinDir()), before);
}

}  // namespace
