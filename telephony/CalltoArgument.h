// CalltoArgument: the number in a "callto:" address given on the command line or handed over
// by a second instance.
#pragma once

#include <QString>

#include <string>

namespace telephony {

/// Longest number taken from an argument, in characters.
inline constexpr int kMaxCalltoLength = 31;

/// TEXT without a leading "callto:" (exact case), without leading and trailing "/", cut to
/// 31 characters, each character becoming the low eight bits of its code.
std::string ParseCalltoArgument(const QString& text);

}  // namespace telephony
