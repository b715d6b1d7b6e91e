// Shared helpers of the user-interface tests: the application object, paths, small skins.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Commands.h"

namespace uitest {

/// The one QApplication of the test process.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

/// The source tree (QUORVEL_SOURCE_DIR) with a trailing "/".
inline std::string SourceDir() {
  const char* s = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(s ? s : ".") + "/";
}

/// A fresh scratch directory for one test, with a trailing "/".
std::string ScratchDir(const std::string& name);
/// Writes TEXT to PATH.
void WriteFile(const std::string& path, const std::string& text);
/// Saves IMG as a 24-bit bitmap file (our own writer, bottom-up).
void WriteBmp24(const std::string& path, const QImage& img);

/// Collects the events posted to it.
class EventSink : public QObject {
 public:
  struct Posted {
    int type;
    long wParam;
    long lParam;
    int menuId;
  };
  bool event(QEvent* e) override {
    const int t = static_cast<int>(e->type());
    if (cmd::IsCommand(e->type())) {
      auto* c = static_cast<cmd::CommandEvent*>(e);
      posted.push_back({t, c->wParam(), c->lParam(), -1});
      return true;
    }
    if (t == cmd::kMenuCommandEvent) {
      posted.push_back({t, 0, 0, static_cast<cmd::MenuCommandEvent*>(e)->id()});
      return true;
    }
    return QObject::event(e);
  }
  /// Delivers what is pending and returns what arrived since the last call.
  std::vector<Posted> Take() {
    QCoreApplication::sendPostedEvents(this);
    auto out = std::move(posted);
    posted.clear();
    return out;
  }
  std::vector<Posted> posted;
};

}  // namespace uitest
