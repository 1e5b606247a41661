// `integrite [<année>]`: verifies the book's tamper evidence (the chain of
// entries, the kept per-account sums, the seals of closed years) and says
// where it breaks. Status 0 when everything holds, 1 otherwise.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

constexpr std::string_view USAGE_MESSAGE = "Usage : integrite [<année>]";

void print_chain(const data::ChainStatus& chain) {
    if (chain.ok)
        fmt::print("Chaîne des écritures : intacte ({} écriture·s vérifiée·s)\n", chain.checked);
    else
        fmt::print(
            "Chaîne des écritures : ROMPUE à l'écriture n°{} ({} écriture·s intacte·s avant) — "
            "modifiée ou supprimée hors de l'application\n",
            chain.broken_at.value_or(0), chain.checked);
}

void print_sums(const service::KeptSumsCheck& sums) {
    if (!sums.unreadable.empty()) {
        fmt::print("Sommes par compte : ILLISIBLES ({})\n", sums.unreadable);
        return;
    }
    if (sums.differences.empty()) {
        fmt::print("Sommes par compte : conformes aux lignes\n");
    } else {
        fmt::print("Sommes par compte : EN ÉCART avec les lignes sur {} compte·s\n",
                   sums.differences.size());
        for (const auto& d : sums.differences)
            fmt::print("  {} : gardé {} / {}, lignes {} / {}\n", d.account_code, d.kept_debit,
                       d.kept_credit, d.line_debit, d.line_credit);
        fmt::print("  {}\n", sums.rebuilt
                                 ? "Recalculées depuis les lignes (noté au journal d'audit)."
                                 : "Non recalculées : le livre n'est pas modifiable ici.");
    }
    if (!sums.period_differences.empty()) {
        std::vector<std::string> months;
        for (const auto& d : sums.period_differences)
            if (months.empty() || months.back() != d.month) months.push_back(d.month);
        fmt::print("Sommes par mois : EN ÉCART avec les lignes ({})\n", fmt::join(months, ", "));
        fmt::print("  {}\n", sums.rebuilt
                                 ? "Recalculées depuis les lignes (noté au journal d'audit)."
                                 : "Non recalculées : le livre n'est pas modifiable ici.");
    }
    if (sums.orphans.count > 0)
        fmt::print(
            "Lignes sans écriture : {} ligne·s d'écriture·s supprimée·s hors de "
            "l'application (n° {}{})\n",
            sums.orphans.count, fmt::join(sums.orphans.entry_ids, ", "),
            sums.orphans.entry_ids.size() < static_cast<std::size_t>(sums.orphans.count) ? ", …"
                                                                                         : "");
}

void print_seal(int year, const service::ClosureCheck& check) {
    if (!check.closed) {
        fmt::print("Exercice {} : non clôturé, aucun sceau à vérifier\n", year);
        return;
    }
    if (!check.sealed) {
        fmt::print("Exercice {} : clôturé sans sceau\n", year);
        return;
    }
    if (check.ok) {
        fmt::print("Sceau {} : intact ({} écriture·s couverte·s, scellé le {})\n", year,
                   check.entry_count, check.sealed_at);
        return;
    }
    std::string why;
    if (!check.chain_ok)
        why = fmt::format("chaîne rompue à l'écriture n°{}", check.chain_broken_at.value_or(0));
    if (!check.tb_match) why += std::string(why.empty() ? "" : ", ") + "balance NON conforme";
    if (why.empty()) why = "empreinte du sceau différente";
    fmt::print("Sceau {} : ALTÉRÉ ({})\n", year, why);
}

int cmd_integrite(const Arguments& args) {
    if (args.size() > 3)
        throw CliInputError(fmt::format("Argument en trop : « {} ». {}", args[3], USAGE_MESSAGE));
    const std::optional<int> year =
        args.size() > 2 ? std::optional<int>(arg_year(args[2])) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const service::IntegrityReport report = service::IntegrityChecks(book).check_all(year);
        print_chain(report.chain);
        print_sums(report.sums);
        if (year && !report.year_check.sealed) print_seal(*year, report.year_check);
        if (!year && report.seals.empty()) fmt::print("Sceaux : aucun exercice scellé\n");
        for (const auto& seal : report.seals) print_seal(seal.year, seal.check);
        const bool ok = report.ok();
        fmt::print("{}\n", ok ? "Intégrité vérifiée ✓" : "ALTÉRATION DÉTECTÉE ⚠");
        return ok ? 0 : 1;
    });
}

constexpr UsageLine USAGE[] = {
    {"integrite [<année>]", "vérifier la chaîne, les sommes par compte et les sceaux"}};
const CommandRow row{{"integrite", USAGE, cmd_integrite}};

}  // namespace
}  // namespace ledrino::cli
