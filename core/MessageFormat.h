// MessageFormat: fills the placeholders of catalogue texts ("%s", "%d") without handing the
// text to printf, so a translated file cannot make the program read arguments it never gave.
#pragma once

#include <QString>
#include <QStringList>

namespace core {

/// TEMPLATE with its printf-style conversions (%s %S %ls %d %i %u %c, with any flags, width
/// or precision) replaced in order by ARGS (an empty text once ARGS run out) and "%%" by "%";
/// any other "%" stays as it stands.
QString FormatMessage(const QString& templateText, const QStringList& args);

}  // namespace core
