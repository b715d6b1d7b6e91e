#include "h323/h225/Aliases.h"

#include "h323/per/Printer.h"

namespace h323 {

bool IsDialedDigits(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',')) return false;
  return true;
}

void SetAliasAddress(std::string_view name, h225::AliasAddress& alias) {
  if (IsDialedDigits(name) && name.size() <= 128)
    alias.set_dialedDigits() = std::string(name);
  else
    alias.set_h323_ID() = per::fromUtf8(std::string(name.substr(0, 256)));
}

h225::AliasAddress MakeAliasAddress(std::string_view name) {
  h225::AliasAddress a;
  SetAliasAddress(name, a);
  return a;
}

std::string AliasToString(const h225::AliasAddress& alias) {
  if (const auto* d = alias.if_dialedDigits()) return *d;
  if (const auto* h = alias.if_h323_ID()) return per::toUtf8(*h);
  if (const auto* u = alias.if_url_ID()) return *u;
  if (const auto* e = alias.if_email_ID()) return *e;
  return {};
}

std::vector<h225::AliasAddress> MakeAliasList(const std::vector<std::string>& names) {
  std::vector<h225::AliasAddress> list;
  for (const auto& n : names) list.push_back(MakeAliasAddress(n));
  return list;
}

std::string IdentifierToString(const std::u16string& id) { return per::toUtf8(id); }
std::u16string StringToIdentifier(const std::string& text) { return per::fromUtf8(text); }

}  // namespace h323
