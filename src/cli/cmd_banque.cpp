// `banque <compte> <fichier> [--apercu]`: a bank statement export read into
// the account's statement lines and paired with the book; `rapprochement
// <compte> <solde_relevé> [<date>]`: the account's reconciliation statement.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/bank.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

constexpr std::string_view BANQUE_USAGE_TEXT =
    "Usage: ledrino banque <compte> <fichier> [--apercu]\n"
    "  Lit un relevé bancaire (CSV selon le profil du compte, OFX/QFX ou MT940),\n"
    "  l'importe sur le compte de trésorerie et le rapproche des écritures.\n"
    "  --apercu : montre ce qui serait importé, sans rien enregistrer.\n";

// Csv leaves the switch to reach the final return, which also gives every path a value. With no
// default label, a compiler can warn when a new format is not handled.
std::string_view format_name(importers::StatementFormat format) {
    switch (format) {
        case importers::StatementFormat::Ofx:
            return "OFX";
        case importers::StatementFormat::Mt940:
            return "MT940";
        case importers::StatementFormat::Csv:
            break;
    }
    return "CSV";
}

// Picks the most precise position known, in order: row 12 gives "ligne 12"; with row 0, tag "61"
// gives the transaction wording and another tag such as "86" gives "bloc 86"; with neither, plain
// "ligne" remains. Row 0 therefore stands for no line number.
std::string where(const importers::UnreadRow& row) {
    if (row.row) return fmt::format("ligne {}", row.row);
    if (row.tag == "61") return "transaction :61:";
    if (!row.tag.empty()) return "bloc " + row.tag;
    return "ligne";
}

// Serves both the preview and the real import; the first line is what tells them apart, since the
// counts below are worded the same way.
void print_summary(const service::StatementImportSummary& s, std::string_view account,
                   const std::filesystem::path& file, bool preview) {
    if (preview) fmt::print("Aperçu — rien n'est enregistré.\n");
    fmt::print("Relevé « {} » ({}) — compte {} · {}\n", file.filename().string(),
               format_name(s.format), account, s.currency);
    fmt::print("  {} ligne(s) lue(s), {} importée(s)", s.parsed, s.inserted);
    // Duplicates are mentioned only when there are some; the line break is printed separately so
    // that the sentence ends properly either way.
    if (s.skipped) fmt::print(", {} doublon(s) ignoré(s)", s.skipped);
    fmt::print("\n");
    fmt::print("  ✓ {} rapprochée(s) automatiquement\n", s.matched);
    fmt::print("  • {} à comptabiliser (frais, agios…)\n", s.to_book);
    fmt::print("  • {} mouvement(s) en circulation\n", s.outstanding);
    // The closing balance is optional, and the line is left out rather than shown as zero.
    if (s.closing)
        fmt::print("  Solde du relevé : {} {}\n", domain::format_amount(*s.closing, s.currency),
                   s.currency);
    if (s.unread) {
        fmt::print("⚠ {} ligne(s) du fichier n'ont pas pu être lues et n'ont PAS été importées :\n",
                   s.unread);
        for (const auto& row : s.unread_rows) fmt::print("  {} : {}\n", where(row), row.reason);
    }
}

// The flag is recognised in any position and the other words keep their order, so "--apercu 512
// r.csv" and "512 r.csv --apercu" mean the same. An unknown option counts as a value and, being
// one too many, brings up the usage.
int cmd_banque(const Arguments& args) {
    std::vector<std::string> values;
    bool preview = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--apercu")
            preview = true;
        else
            values.push_back(args[i]);
    }
    if (values.size() != 2) {
        fmt::print("{}", BANQUE_USAGE_TEXT);
        return 1;
    }
    const std::string account = domain::trim(values[0]);
    const std::filesystem::path file = values[1];
    return with_book([&](service::LedrinoService& book) {
        service::StatementImportSummary summary;
        try {
            // The parsed == 0 branch below tells the user that nothing was recorded; keep_empty =
            // false is the setting that goes with that promise.
            summary = service::Bank(book).import_and_match(
                account, file, {.preview = preview, .keep_empty = false});
        } catch (const domain::PermissionError&) {
            // Handlers are tried in order, so this one must stay ahead of the ValueError clause
            // for the error to leave with its own type.
            throw;
        } catch (const domain::ValueError& e) {
            // Rewrapped so that the dispatcher treats it as a mistyped argument, with status 2;
            // only the message text is carried over.
            throw CliInputError(e.what());
        }
        if (summary.parsed == 0) {
            // The reasons are printed before the throw, because the exception carries only the
            // general sentence.
            for (const auto& row : summary.unread_rows)
                fmt::print("  {} : {}\n", where(row), row.reason);
            throw CliInputError(
                "Fichier de relevé illisible ou format non reconnu : aucune ligne n'a pu être lue. "
                "Rien n'a été "
                "enregistré.");
        }
        print_summary(summary, account, file, preview);
        return 0;
    });
}

// Parses the balance and the date before with_book, so a typing mistake is reported first.
int cmd_rapprochement(const Arguments& args) {
    if (args.size() < 4) {
        fmt::print("Usage: ledrino rapprochement <compte> <solde_relevé> [<date>]\n");
        return 1;
    }
    const std::string account = domain::trim(args[2]);
    // The balance may be negative, for an overdrawn account. It stays an exact decimal until
    // to_minor, with no passage through a double.
    const std::int64_t balance = domain::to_minor(arg_amount(args[3], "Solde du relevé"));
    const std::optional<domain::Date> date =
        args.size() > 4 ? std::optional(arg_date(args[4], "Date d'arrêté")) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        service::Bank bank(book);
        const domain::bank::Reconciliation r = bank.reconciliation(account, balance, date);
        // The date shown comes from the result, since the user may have given none.
        fmt::print("État de rapprochement — compte {} au {}\n", account,
                   domain::iso_date(r.statement_date));
        const auto row = [](std::string_view label, std::int64_t amount) {
            fmt::print("  {}{}\n", left(label, 26), amount_column(amount, 16));
        };
        row("Solde comptable", r.book_balance);
        row("Solde relevé bancaire", r.statement_balance);
        row("Dépôts en circulation", r.unpointed_debit);
        row("Chèques non débités", r.unpointed_credit);
        // Written out instead of using row because the verdict follows the amount; the widths 26
        // and 16 must match those in the lambda. A remaining difference is information, not a
        // failure, and the status is 0 in both cases.
        fmt::print("  {}{} {}\n", left("→ Écart", 26), amount_column(r.ecart(), 16),
                   r.is_reconciled() ? "(rapproché ✓)" : "(à ajuster)");
        return 0;
    });
}

constexpr UsageLine RAPPROCHEMENT_USAGE[] = {
    {"rapprochement <compte> <solde_relevé> [<date>]", "état de rapprochement"}};
constexpr UsageLine BANQUE_USAGE[] = {
    {"banque <compte> <fichier> [--apercu]", "importer et rapprocher un relevé (CSV, OFX, MT940)"}};
const CommandRow rapprochement_row{{"rapprochement", RAPPROCHEMENT_USAGE, cmd_rapprochement}};
const CommandRow banque_row{{"banque", BANQUE_USAGE, cmd_banque}};

}  // namespace
}  // namespace ledrino::cli
