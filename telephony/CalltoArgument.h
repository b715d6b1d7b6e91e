// CalltoArgument: the number in a link given on the command line or handed over by a second
// instance. Browsers and mail programs hand over links percent-encoded; three schemes are
// understood, in any letter case:
//   callto:NUMBER, callto://NUMBER/   the number as it stands
//   tel:NUMBER;PARAMETERS              RFC 3966: "+" kept, visual separators - . ( ) dropped,
//                                      parameters after ";" ignored
//   h323:ALIAS@HOST;PARAMETERS         the H.323 URL: the alias is dialled (calls go through the
//   h323:ALIAS                         gatekeeper, the host is not used)
// Anything else (a bare number) is taken as it stands. The dialling rules run later, when the
// number is dialled.
#pragma once

#include <QString>

#include <string>

namespace telephony {

/// Longest number taken from an argument, in UTF-8 bytes (dialBuffer's capacity).
inline constexpr int kMaxCalltoLength = 31;

/// The number in the link TEXT, UTF-8, at most 31 bytes of whole characters: the scheme
/// ("callto:", "tel:", "h323:", any case) removed, %XX sequences decoded as UTF-8, leading and
/// trailing "/" dropped, and the scheme's own parts (tel's separators and parameters, h323's
/// host and parameters) taken off.
std::string ParseCalltoArgument(const QString& text);

}  // namespace telephony
