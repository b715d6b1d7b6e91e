#include "ui/Resources.h"

#include <QCoreApplication>

namespace ui {
namespace {
std::string& Directory() {
  static std::string dir;
  return dir;
}
}  // namespace

void SetResourceDirectory(const std::string& directory) {
  Directory() = directory;
  if (!Directory().empty() && Directory().back() != '/') Directory() += '/';
}

std::string ResourceDirectory() {
  if (Directory().empty() && QCoreApplication::instance())
    return QCoreApplication::applicationDirPath().toStdString() + "/";
  return Directory();
}

QString ResourcePath(int number) {
  return QString::fromStdString(ResourceDirectory()) + QStringLiteral("icons/%1.png").arg(number);
}

QIcon ResourceIcon(int number) {
  QPixmap p(ResourcePath(number));
  return p.isNull() ? QIcon() : QIcon(p);
}

QPixmap ResourcePixmap(int number) { return QPixmap(ResourcePath(number)); }

QIcon StatusIcon(int index) {
  switch (index) {
    case 0: return ResourceIcon(kIconOffline);
    case 1: return ResourceIcon(kIconProgram);
    case 2: return ResourceIcon(kIconDoNotDisturb);
    default: return QIcon();
  }
}

}  // namespace ui
