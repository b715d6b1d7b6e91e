// RasTokens: the token fields (clear tokens and crypto tokens) of any RAS message.
#pragma once

#include <vector>

#include "h323/asn/h225.h"

namespace h323 {

struct RasTokenFields {
  per::Optional<std::vector<h235::ClearToken>>* tokens = nullptr;
  per::Optional<std::vector<h225::CryptoH323Token>>* cryptoTokens = nullptr;
};

/// The token fields of MSG; false for message kinds that carry none.
bool GetRasTokenFields(h225::RasMessage& msg, RasTokenFields& fields);

/// Read-only form of GetRasTokenFields.
struct ConstRasTokenFields {
  const per::Optional<std::vector<h235::ClearToken>>* tokens = nullptr;
  const per::Optional<std::vector<h225::CryptoH323Token>>* cryptoTokens = nullptr;
};
bool GetRasTokenFields(const h225::RasMessage& msg, ConstRasTokenFields& fields);

/// True when MSG carries at least one clear or crypto token.
bool HasRasTokens(const h225::RasMessage& msg);

}  // namespace h323
