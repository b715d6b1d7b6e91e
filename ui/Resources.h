// Resources: the program's icons and pictures, kept as PNG files named by their resource
// number under <program directory>/icons/ (for example icons/182.png, the offline disc).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

namespace ui {

/// Icon and picture numbers.
enum Resource : int {
  kIconProgram = 128,     ///< the program icon, blue; also the Online status
  kIconOffline = 182,     ///< red disc
  kIconDoNotDisturb = 193,///< grey disc
  kIconComputer = 208,    ///< h323Id entry of the number choice
  kIconHouse = 209,       ///< phone 1
  kIconMobile = 210,      ///< phone 3
  kIconOffice = 211,      ///< phone 2
  kBitmapSplash = 300,    ///< the splash picture
};

/// Sets the directory (with trailing "/") that holds icons/; by default the executable's.
void SetResourceDirectory(const std::string& directory);
/// The directory that holds icons/, with trailing "/".
std::string ResourceDirectory();
/// The PNG file of resource NUMBER.
QString ResourcePath(int number);
/// The icon of resource NUMBER (null when the file is missing).
QIcon ResourceIcon(int number);
/// The picture of resource NUMBER (null when the file is missing).
QPixmap ResourcePixmap(int number);
/// The status icon of presence status INDEX (0 Offline 182, 1 Online 128, 2 DoNotDisturb 193).
QIcon StatusIcon(int index);

}  // namespace ui
