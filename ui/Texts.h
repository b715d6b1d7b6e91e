// Texts: the catalogue texts the window shows.
#pragma once

#include <QString>

namespace ui {

/// The catalogue text of INDEX (empty when missing).
QString Text(int index);
/// The tooltip text of catalogue INDEX, cut to 79 characters.
QString TooltipText(int index);

}  // namespace ui
