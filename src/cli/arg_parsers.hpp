#pragma once
// Parsers shared by the command handlers. Each takes the raw argument and the
// label naming it in the message, and fails only with CliInputError; the message
// shows the value exactly as typed.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/date.hpp"
#include "domain/decimal.hpp"

namespace ledrino::cli {

domain::Date arg_date(std::string_view raw, std::string_view label = "Date");
int arg_year(std::string_view raw, std::string_view label = "Exercice");
std::int64_t arg_int(std::string_view raw, std::string_view label = "Numéro");
// Major units; commas read as the decimal point, ordinary spaces ignored
// ("1 500 000,50"). Callers convert with to_minor.
double arg_amount(std::string_view raw, std::string_view label = "Montant");
// The same spelling as arg_amount, read as an exact decimal (for money).
domain::Decimal arg_decimal(std::string_view raw, std::string_view label = "Montant");

// An optional year argument: text that is not all digits counts as absent
// (the report covers every period); digits go through arg_year.
std::optional<int> optional_year(std::string_view raw, std::string_view label = "Exercice");

}  // namespace ledrino::cli
