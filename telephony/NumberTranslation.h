// NumberTranslation: turns a number as the subscriber dials it at home (with the international
// or long-distance prefix, or a bare local number) into the service's international form.
#pragma once

#include <QString>

#include "core/Settings.h"

namespace telephony {

/// The digits of TEXT in international form by the dialling settings: non-digits dropped;
/// unchanged when translation is off or TEXT began with "+"; else the international prefix
/// removed, or the long-distance prefix replaced by the country code, or a number of at most
/// 7 digits preceded by country and area code.
QString TranslateDialledNumber(const QString& text, const core::Settings& settings);

}  // namespace telephony
