// SettingsTexts: labels of the settings dialogs.
#pragma once

#include <QString>

#include "ui/Texts.h"

namespace ui {

/// A label: the catalogue text of ID followed by ":".
inline QString ColonLabel(int id) { return Text(id) + QLatin1Char(':'); }

}  // namespace ui
