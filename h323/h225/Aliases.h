// Aliases: alias addresses as H.225.0 carries them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "h323/asn/h225.h"

namespace h323 {

/// True when NAME is made only of digits and the characters * # , (a dialedDigits alias).
bool IsDialedDigits(std::string_view name);
/// Fills an AliasAddress: dialedDigits for a number, otherwise h323-ID (NAME is UTF-8).
void SetAliasAddress(std::string_view name, h225::AliasAddress& alias);
/// An AliasAddress for NAME.
h225::AliasAddress MakeAliasAddress(std::string_view name);
/// The text of an alias (UTF-8); empty for kinds without a text form.
std::string AliasToString(const h225::AliasAddress& alias);
/// AliasAddress list for NAMES.
std::vector<h225::AliasAddress> MakeAliasList(const std::vector<std::string>& names);

/// UTF-8 text of an H.225.0 identifier (BMPString).
std::string IdentifierToString(const std::u16string& id);
/// BMPString of UTF-8 text.
std::u16string StringToIdentifier(const std::string& text);

}  // namespace h323
