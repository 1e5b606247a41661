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
// A month 1 to 12.
int arg_month(std::string_view raw);
// An amount in major units, exactly as typed: commas read as the decimal
// point, ordinary spaces ignored ("1 500 000,50"). Callers convert with to_minor.
domain::Decimal arg_amount(std::string_view raw, std::string_view label = "Montant");
// An exchange rate, typed as an amount is (rates are kept as doubles).
double arg_rate(std::string_view raw, std::string_view label = "Taux");

// An optional year argument: text that is not all digits counts as absent
// (the report covers every period); digits go through arg_year.
std::optional<int> optional_year(std::string_view raw, std::string_view label = "Exercice");

}  // namespace ledrino::cli
