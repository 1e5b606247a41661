/*
 * Derives what an account code implies: its class, its label, its normal balance side and its
 * parent in the chart. The first digit indexes one table of classes, whose entry 0 stands for a
 * code without a class. Free functions work on raw text and trim it where needed, while the
 * Account methods read the stored code as it is.
 */
#include "domain/account.hpp"

#include <array>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

namespace {

struct ClassInfo {
    std::string_view label;
    Side side;
};

// Index 0 is unused so that the class digit indexes the table directly.
constexpr std::array<ClassInfo, 10> CLASSES{{
    {"Inconnu", Side::Mixed},
    {"Comptes de ressources durables", Side::Credit},
    {"Comptes d'actif immobilisé", Side::Debit},
    {"Comptes de stocks", Side::Debit},
    {"Comptes de tiers", Side::Mixed},
    {"Comptes de trésorerie", Side::Debit},
    {"Comptes de charges", Side::Debit},
    {"Comptes de produits", Side::Credit},
    {"Comptes des autres charges et produits", Side::Mixed},
    {"Comptes analytiques", Side::Mixed},
}};

// 0 covers an empty code, a leading non-digit and a leading '0' alike; callers treat it as having
// no class.
int first_digit(std::string_view code) {
    if (code.empty() || code.front() < '0' || code.front() > '9') return 0;
    return code.front() - '0';
}

}  // namespace

std::string_view side_code(Side side) {
    switch (side) {
        case Side::Debit:
            return "D";
        case Side::Credit:
            return "C";
        case Side::Mixed:
            break;
    }
    return "M";
}

// The match is exact: "d" or " D" gives nothing.
std::optional<Side> side_from_code(std::string_view code) {
    if (code == "D") return Side::Debit;
    if (code == "C") return Side::Credit;
    if (code == "M") return Side::Mixed;
    return std::nullopt;
}

// The prefixes are tested before the class because they contradict it: "2831" is credit although
// class 2 is debit, while "2410" falls through to debit. A code shorter than a prefix cannot match
// it, so "2" is debit.
Side default_side_for(std::string_view code) {
    const std::string_view c = trim_view(code);
    // Depreciation and impairment of assets, stocks and treasury are credit
    // whatever their class says.
    for (std::string_view prefix : CONTRA_ASSET_PREFIXES)
        if (c.substr(0, prefix.size()) == prefix) return Side::Credit;
    const int cls = first_digit(c);
    return cls == 0 ? Side::Mixed : CLASSES[static_cast<std::size_t>(cls)].side;
}

std::string_view class_label(int account_class) {
    if (account_class < 1 || account_class > 9) return CLASSES[0].label;
    return CLASSES[static_cast<std::size_t>(account_class)].label;
}

std::string normalize_code(std::string_view code) {
    return trim(code);
}

// The order matters: front() is read once the code is known not to be empty. " 411 " returns
// "411", "0123" fails on its class and "4" on its length.
std::string validate_code(std::string_view code) {
    std::string c = normalize_code(code);
    if (c.empty()) throw ValueError("Le code du compte est obligatoire.");
    if (!all_digits(c))
        throw ValueError("Le code du compte doit être numérique (chiffres uniquement).");
    if (c.front() == '0')
        throw ValueError("Le premier chiffre (la classe) doit être compris entre 1 et 9.");
    if (c.size() < 2)
        throw ValueError("Un compte comporte au moins 2 chiffres (classe + compte principal).");
    return c;
}

std::optional<std::string> nearest_ancestor(std::string_view code,
                                            const std::set<std::string>& existing) {
    const std::string c = normalize_code(code);
    // The test compares before decrementing, so the body sees lengths from size - 1 down to 1, and
    // an empty code never enters the loop. 4110001 tries 411000, 41100, 4110, then 411.
    for (std::size_t len = c.size(); len-- > 1;) {
        std::string prefix = c.substr(0, len);
        if (existing.count(prefix) != 0) return prefix;
    }
    return std::nullopt;
}

// No trimming here, unlike default_side_for: a stored code with a leading space has class 0.
int Account::account_class() const {
    return first_digit(code);
}

std::string_view Account::class_label() const {
    return domain::class_label(account_class());
}

bool Account::is_balance_sheet() const {
    const int cls = account_class();
    return cls >= 1 && cls <= 5;
}

// Class 9 and class 0 belong to neither statement, so this is not the opposite of
// is_balance_sheet.
bool Account::is_income_statement() const {
    const int cls = account_class();
    return cls >= 6 && cls <= 8;
}

}  // namespace ledrino::domain
