// `immo …`: the fixed-asset register, the year's depreciation, disposals and
// their undoing, and adding an asset from the command line.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/assets.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/assets.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

namespace assets = domain::assets;
using service::Assets;

constexpr std::string_view CEDE_USAGE =
    "Usage: ledrino immo cede <id> <date> <prix> [cpte]\n"
    "  Le prix est obligatoire — indiquez 0 pour une mise au rebut.\n"
    "  Exemple : ledrino immo cede 3 2025-06-30 1500000 521\n";
constexpr std::string_view AJOUTER_USAGE =
    "Usage: ledrino immo ajouter \"<désignation>\" <compte> <date> <coût> <durée années> "
    "[lineaire|degressif]\n";
constexpr std::string_view USAGE_TEXT =
    "Usage: ledrino immo [<year>]\n"
    "       ledrino immo dotations <year>\n"
    "       ledrino immo cede <id> <date> <prix> [cpte]\n"
    "       ledrino immo annuler <id>\n"
    "       ledrino immo ajouter \"<désignation>\" <compte> <date> <coût> <durée années> "
    "[lineaire|degressif]\n";

std::string date_fr(domain::Date date) {
    const std::string iso = domain::iso_date(date);
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

std::string amount(std::int64_t minor, std::string_view currency) {
    return domain::format_amount(minor, currency) + " " + std::string(currency);
}

domain::AssetId asset_id(std::string_view raw) {
    const std::int64_t id = arg_int(raw, "Immobilisation");
    if (id <= 0)
        throw CliInputError(fmt::format(
            "Immobilisation invalide : « {} ». Indiquez le numéro de l'immobilisation.", raw));
    return domain::AssetId(id);
}

// A business refusal prints "Impossible : …" (status 1); technical failures go on.
template <class F>
int refusing(F&& work) {
    return with_book([&](service::LedrinoService& book) {
        try {
            return work(book);
        } catch (const domain::Error& e) {
            if (service::is_engine_failure(e)) throw;
            fmt::print("Impossible : {}\n", e.what());
            return 1;
        }
    });
}

int show_table(std::optional<int> wanted) {
    return with_book([&](service::LedrinoService& book) {
        const int year = wanted.value_or(static_cast<int>(book.today().year()));
        Assets register_(book);
        fmt::print("Tableau des immobilisations au 31/12/{}\n", year);
        fmt::print("{}{}{}{}{}{}\n", left("#", 3), left("Désignation", 26), left("Compte", 8),
                   right("Coût", 15), right("Cumul", 15), right("VNC", 15));
        fmt::print("{}\n", std::string(88, '-'));
        for (const service::AssetTableRow& row : register_.immobilisations_table(year)) {
            std::string line = fmt::format("{:<3}", row.asset.id->value());
            line += left(row.asset.name, 26) + left(row.asset.category_account, 8) +
                    amount_column(row.cost, 15) + amount_column(row.cumul, 15) +
                    amount_column(row.vnc, 15);
            if (row.asset.disposal_date)
                line += fmt::format("  (cédée {})", date_fr(*row.asset.disposal_date));
            fmt::print("{}\n", line);
        }
        const std::int64_t planned = register_.dotation_planned(year);
        if (planned > 0)
            fmt::print("\nDotation {} à comptabiliser : {}\n", year,
                       amount(planned, book.currency()));
        else
            fmt::print("\nAucune dotation en attente pour {}.\n", year);
        return 0;
    });
}

int post_year(const Arguments& args) {
    if (args.size() < 4) throw CliInputError("immo dotations : indiquez l'exercice (ex. 2025).");
    const int year = arg_year(args[3]);
    return refusing([&](service::LedrinoService& book) {
        const std::int64_t id = Assets(book).post_dotations(year);
        fmt::print("Dotations {} comptabilisées (écriture n°{}).\n", year, id);
        return 0;
    });
}

int cede(const Arguments& args) {
    if (args.size() < 6) {
        fmt::print("{}", CEDE_USAGE);
        return 2;
    }
    const domain::AssetId id = asset_id(args[3]);
    const domain::Date date = arg_date(args[4], "Date de cession");
    const std::int64_t price = domain::to_minor(arg_amount(args[5], "Prix de cession"));
    const std::string account =
        args.size() > 6 ? domain::trim(args[6]) : std::string(assets::DEFAULT_CONTREPARTIE);
    return refusing([&](service::LedrinoService& book) {
        Assets register_(book);
        const std::string currency = book.currency();
        const service::CessionPreview preview = register_.cession_preview(id, date, price);
        const assets::DisposalFigures& f = preview.figures;
        fmt::print("Cession de « {} » au {}\n", preview.asset.name, date_fr(date));
        const auto row = [&](std::string_view label, std::int64_t value, std::string_view note) {
            fmt::print("  {}{}{}\n", left(label, 30), amount_column(value, 16), note);
        };
        row("Amortissements comptabilisés", f.cumul_posted, "");
        if (f.complement != 0)
            row("Dotation complémentaire", f.complement, "  (prorata de l'exercice)");
        row("Cumul des amortissements", f.cumul, "");
        row("Valeur nette comptable", f.vnc, "");
        row("Prix de cession", f.price, "");
        row(f.plus_value >= 0 ? "plus-value (HAO)" : "moins-value (HAO)",
            f.plus_value < 0 ? -f.plus_value : f.plus_value, fmt::format(" {}", currency));
        const service::CessionResult result = register_.cede_asset(id, date, price, account);
        std::vector<std::string> ids;
        for (const auto& entry :
             {result.dotation_entry_id, result.sortie_entry_id, result.prix_entry_id})
            if (entry) ids.push_back(std::to_string(*entry));
        fmt::print("Cédée — écriture(s) n°{}.\n", fmt::join(ids, ", "));
        return 0;
    });
}

int undo(const Arguments& args) {
    if (args.size() < 4)
        throw CliInputError("immo annuler : indiquez le numéro de l'immobilisation.");
    const domain::AssetId id = asset_id(args[3]);
    return refusing([&](service::LedrinoService& book) {
        Assets register_(book);
        const service::CessionUndoPreview p = register_.cession_undo_preview(id);
        fmt::print(
            "Annulation de la cession de « {} » du {} : {} écriture(s) de cession à "
            "supprimer.\n",
            p.asset.name, date_fr(*p.asset.disposal_date), p.entry_ids.size());
        if (p.dotation_to_drop)
            fmt::print("La dotation {} sera de nouveau à comptabiliser.\n", p.year);
        const service::CessionUndoResult r = register_.undo_cession(id);
        fmt::print("« {} » remise en service ({} écriture(s) supprimée(s)).\n", r.name,
                   r.deleted_entries);
        return 0;
    });
}

int add(const Arguments& args) {
    if (args.size() < 8) {
        fmt::print("{}", AJOUTER_USAGE);
        return 2;
    }
    assets::Asset asset;
    asset.name = domain::trim(args[3]);
    if (asset.name.empty()) throw CliInputError("La désignation de l'immobilisation est requise.");
    asset.category_account = domain::trim(args[4]);
    asset.acquisition_date = arg_date(args[5], "Date d'acquisition");
    asset.cost = domain::to_minor(arg_amount(args[6], "Coût"));
    if (asset.cost <= 0)
        throw CliInputError(
            fmt::format("Coût invalide : « {} ». Indiquez un montant positif.", args[6]));
    const std::int64_t years = arg_int(args[7], "Durée (années)");
    if (years < 0 || years > 100)
        throw CliInputError(fmt::format(
            "Durée (années) invalide : « {} ». Indiquez un nombre d'années de 0 à 100.", args[7]));
    asset.duration_years = static_cast<int>(years);
    if (args.size() > 8) {
        asset.method = domain::trim(args[8]);
        if (!assets::is_method(asset.method))
            throw CliInputError(
                fmt::format("Méthode invalide : « {} ». Indiquez lineaire ou degressif.", args[8]));
    }
    if (args.size() > 9) throw CliInputError(fmt::format("Argument inattendu : « {} ».", args[9]));
    return with_book([&](service::LedrinoService& book) {
        assets::Asset added;
        try {
            added = Assets(book).add_asset(asset);
        } catch (const domain::ValueError& refusal) {
            throw CliInputError(refusal.what());
        } catch (const domain::PermissionError& refusal) {
            throw CliInputError(refusal.what());
        }
        const std::string currency = book.currency();
        fmt::print("« {} » ajoutée au registre (n°{}) — {}, {} an(s), coût {}.\n", added.name,
                   added.id->value(), assets::method_label(added.method), added.duration_years,
                   amount(added.cost, currency));
        const std::vector<assets::ScheduleRow> plan = added.schedule();
        if (plan.empty()) {
            fmt::print("Pas de plan d'amortissement (durée nulle ou base non amortissable).\n");
            return 0;
        }
        fmt::print("{}{}{}{}\n", left("Année", 8), right("Dotation", 16), right("Cumul", 16),
                   right("VNC", 16));
        for (const assets::ScheduleRow& row : plan)
            fmt::print("{}{}{}{}\n", left(std::to_string(row.year), 8),
                       amount_column(row.dotation, 16), amount_column(row.cumul, 16),
                       amount_column(row.vnc, 16));
        return 0;
    });
}

int cmd_immo(const Arguments& args) {
    if (args.size() < 3) return show_table(std::nullopt);
    const std::string& sub = args[2];
    if (domain::all_digits(sub)) return show_table(arg_year(sub));
    if (sub == "dotations") return post_year(args);
    if (sub == "cede") return cede(args);
    if (sub == "annuler") return undo(args);
    if (sub == "ajouter") return add(args);
    fmt::print("{}", USAGE_TEXT);
    return 2;
}

constexpr UsageLine USAGE[] = {
    {"immo [<year>]", "tableau des immobilisations"},
    {"immo dotations <year>", "comptabiliser les dotations"},
    {"immo cede <id> <date> <prix> [cpte]", "céder une immobilisation"},
    {"immo annuler <id>", "annuler une cession"},
    {"immo ajouter \"<désignation>\" <compte> <date> <coût> <durée années> [lineaire|degressif]",
     "ajouter une immobilisation"},
};
const CommandRow row{{"immo", USAGE, cmd_immo}};

}  // namespace
}  // namespace ledrino::cli
