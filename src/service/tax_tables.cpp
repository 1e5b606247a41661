/*
 * Resolves tax parameters by key and date, and installs new dated versions of them from the
 * country's baseline, update files, a single version given by the caller or the first-run wizard.
 * These sources end in install, which skips content already stored, writes the rest in one
 * transaction and clears the cache of resolved sets. Readers such as tva_rate, ipr and
 * fiscal_warnings go through tax_params, which fills that cache. The cache and the messages of the
 * last synchronisation live in a state object held by the service, so separate TaxTables objects
 * on one service share them.
 */
#include "service/tax_tables.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>

#include "data/audit_log.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/errors.hpp"
#include "domain/integrity.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "service/json_depth.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the service keeps between calls while the book is open.
struct TaxState {
    // Replaced as a pair with `errors` at the end of sync_tax_tables; fiscal_warnings turns both
    // into sentences.
    std::vector<std::string> notes;
    std::vector<std::string> errors;
    // Resolved sets by (tax, date), valid for one country and as long as no
    // other connection committed; this connection's writes clear it.
    std::map<std::pair<std::string, std::string>, json> resolved;
    // The country `resolved` was filled for. It is not part of the cache key, so tax_params
    // compares it on each call.
    std::string country;
    // Negative means the book has not been asked yet, which forces the check on the first call
    // whatever the clock says.
    std::int64_t outside_changes = -1;
    // Asking the book costs a file lock: what other workstations installed is
    // looked for at most once a second.
    std::chrono::steady_clock::time_point checked_at;
};

constexpr auto OUTSIDE_CHECK_INTERVAL = std::chrono::seconds(1);

// An exception with an empty message would leave a blank error line; the name of its dynamic type
// is used instead.
std::string failure_text(const std::exception& e) {
    const std::string what = e.what();
    return what.empty() ? std::string(typeid(e).name()) : what;
}

std::string file_name(const fs::path& path) {
    return path.filename().string();
}

}  // namespace

std::string read_tax_update_file(const fs::path& path) {
    const std::string name = file_name(path);
    // With an error code, the filesystem calls report failure here instead of throwing their own
    // exception, so the caller gets the French sentences below.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        throw domain::ValueError(fmt::format("Fichier introuvable : « {} ».", name));
    if (fs::is_directory(status))
        throw domain::ValueError(
            fmt::format("« {} » est un dossier : indiquez un fichier de barème (.json).", name));
    if (!fs::is_regular_file(status))
        throw domain::ValueError(
            fmt::format("« {} » n'est pas un fichier ordinaire : indiquez un fichier de barème "
                        "(.json).",
                        name));
    // Shared by the check on the announced size and the check on the bytes actually read.
    const auto too_big = [&] {
        return domain::ValueError(fmt::format(
            "Fichier trop volumineux : « {} » dépasse {} Mio ; un fichier de barème fait "
            "quelques kilo-octets.",
            name, domain::MAX_TAX_UPDATE_BYTES / (1024 * 1024)));
    };
    // A size that cannot be obtained is not an error by itself: the bounded read below still
    // enforces the limit.
    const auto size = fs::file_size(path, ec);
    if (!ec && size > domain::MAX_TAX_UPDATE_BYTES) throw too_big();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    // One byte more than the limit: if the read fills the buffer the file is too big, and memory
    // use stays bounded however long the file is.
    std::string text(domain::MAX_TAX_UPDATE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read with the eof and fail flags, which is the
    // normal case; `bad` is set for a real read error alone. gcount then gives the true length.
    if (in.bad()) throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The file may have grown since its size was read.
    if (text.size() > domain::MAX_TAX_UPDATE_BYTES) throw too_big();
    // Tested on the raw text, before it is handed to the JSON parser by the callers.
    if (json_too_deep(text))
        throw domain::ValueError(
            fmt::format("Fichier de barème refusé : « {} » imbrique plus de {} niveaux.", name,
                        MAX_JSON_NESTING));
    return text;
}

// The configured code is trimmed and put in upper case, so " fr " and "FR" select the same
// country. A value of blanks counts as not set.
std::string TaxTables::active_country() const {
    std::string code = domain::upper_ascii(
        domain::trim_view(service_.config().get_string("country", seed::DEFAULT_COUNTRY)));
    return code.empty() ? std::string(seed::DEFAULT_COUNTRY) : code;
}

// Drops the resolved sets but keeps the synchronisation messages, the country and the change
// counter in the same state.
void TaxTables::forget_resolved() {
    service_.feature_state<TaxState>().resolved.clear();
}

json TaxTables::tax_params(std::string_view tax, std::optional<domain::Date> when) {
    const std::string date = domain::iso_date(when.value_or(service_.today()));
    TaxState& state = service_.feature_state<TaxState>();
    data::TaxStore store(service_.db());
    const auto now = std::chrono::steady_clock::now();
    // The two invalidations come before the lookup; done after it, they would let an outdated set
    // be returned. Within the interval, a version committed by another workstation may go unseen
    // for up to a second.
    if (state.outside_changes < 0 || now - state.checked_at >= OUTSIDE_CHECK_INTERVAL) {
        const std::int64_t outside = store.outside_changes();
        if (outside != state.outside_changes) state.resolved.clear();
        state.outside_changes = outside;
        state.checked_at = now;
    }
    // A set resolved for one country must not answer for another, and the key holds just the tax
    // and the date. Changing the configured country therefore empties the cache at the next call.
    if (std::string country = active_country(); country != state.country) {
        state.resolved.clear();
        state.country = std::move(country);
    }
    // The date has already been replaced by today's when absent, so a cached set for "today" is
    // not reused after midnight.
    auto key = std::make_pair(std::string(tax), date);
    if (const auto found = state.resolved.find(key); found != state.resolved.end())
        return found->second;
    const std::optional<std::string> stored = store.resolve(tax, date, state.country);
    json version;
    if (stored) {
        try {
            version = json::parse(*stored);
        } catch (const json::exception&) {
            // Rows are written checked; one damaged outside the program
            // leaves the defaults in force rather than blocking every screen.
            version = json();
        }
    }
    json params = domain::merge_params(tax, stored ? &version : nullptr);
    // The set is stored in the cache and a copy is returned, so a caller may change its result
    // without touching the cached one.
    return state.resolved.emplace(std::move(key), std::move(params)).first->second;
}

domain::Decimal TaxTables::tva_rate(std::optional<domain::Date> when) {
    const json params = tax_params("tva", when);
    return domain::param_decimal(params, "rate").value_or(domain::Decimal(16, 2));
}

std::vector<data::StoredTaxVersion> TaxTables::tax_versions(std::string_view tax) {
    return data::TaxStore(service_.db()).versions(tax);
}

int TaxTables::install(const std::vector<domain::TaxVersion>& versions,
                       const std::optional<std::string>& country,
                       const std::function<void(int)>& audit) {
    data::TaxStore store(service_.db());
    // Holds pointers into `versions`, which must therefore outlive this call; the canonical text
    // is kept beside each so that the text compared is the text stored.
    std::vector<std::pair<const domain::TaxVersion*, std::string>> fresh;
    for (const auto& v : versions) {
        std::string text = domain::canonical_json(v.data);
        if (!store.contains(v.tax, v.effective_date, text)) fresh.emplace_back(&v, std::move(text));
    }
    // Leaves before the transaction is opened, so a synchronisation with nothing new stays a pure
    // read.
    if (fresh.empty()) return 0;
    data::Transaction tx(service_.db());
    int added = 0;
    // The comparison above ran outside the transaction, so the answer of add_version decides the
    // count. A version it reports as not added is left out of the figure given to the audit.
    for (const auto& [v, text] : fresh)
        if (store.add_version(v->tax, v->effective_date, text, v->source, country)) ++added;
    // Called before the commit, so the audit row and the versions are stored together; if the
    // callback throws, the commit is not reached.
    if (added > 0 && audit) audit(added);
    tx.commit();
    // This connection's own commits do not show in the outside-change counter, so without this
    // line tax_params would go on returning the sets from before the installation.
    if (added > 0) forget_resolved();
    return added;
}

bool TaxTables::add_tax_version(std::string_view tax, std::string_view effective_date,
                                const json& data, std::string_view source) {
    service_.require(domain::Permission::Config);
    // The version is written out as a one-item update text and read back through parse_tax_update,
    // which keeps a single set of rules for both ways in.
    json item{{"tax", tax}, {"effective_date", effective_date}, {"data", data}, {"source", source}};
    // The same checks as a file's, on the one version.
    const std::vector<domain::TaxVersion> versions = domain::parse_tax_update(item.dump());
    if (versions.empty())
        throw domain::ValueError(
            "Version de barème incomplète : impôt, date et paramètres "
            "(objet JSON) sont requis.");
    // The count becomes the answer: 0 means the same content was already stored, and in that case
    // the audit callback has not run either.
    return install(versions, std::nullopt, [&](int) {
               service_.audit("mise à jour barèmes",
                              fmt::format("{} au {} — {}", versions.front().tax,
                                          versions.front().effective_date, source));
           }) > 0;
}

int TaxTables::import_tax_update(const fs::path& path, const std::optional<std::string>& country) {
    service_.require(domain::Permission::Config);
    // Read and checked whole before anything is stored.
    const std::vector<domain::TaxVersion> versions =
        domain::parse_tax_update(read_tax_update_file(path));
    return install(versions, country, [&](int added) {
        // Without a signed-in user the versions are still installed, but no audit row is written.
        if (service_.current_user())
            service_.audit("mise à jour barèmes",
                           fmt::format("{} version(s) — {}", added, file_name(path)));
    });
}

// Works in two nested levels of error handling. Failures of the baseline or of one file are
// recorded with its name and the loop goes on; the outer handler catches the rest, such as a
// profile lookup that throws. Versions installed before a failure stay, because each source has
// its own transaction, and they remain in the returned total.
int TaxTables::sync_tax_tables() {
    std::vector<std::string> notes;
    std::vector<std::string> errors;
    int total = 0;
    try {
        const std::string country = active_country();
        const seed::CountryProfile& profile = service_.profile(country);
        const std::string baseline_name = profile.tax_baseline.empty()
                                              ? std::string("baseline.json")
                                              : std::string(profile.tax_baseline);
        const fs::path folder = service_.data_dir() / TAX_UPDATES_FOLDER;
        std::error_code ec;
        // 0770 less the umask, as the data folder itself: others get nothing.
        if (!fs::is_directory(folder, ec) && ::mkdir(folder.c_str(), 0770) != 0 && errno != EEXIST)
            errors.push_back(fmt::format("{} : dossier impossible à créer ({}).",
                                         TAX_UPDATES_FOLDER, std::strerror(errno)));

        if (const auto baseline = seed::tax_baseline(baseline_name)) {
            try {
                // The baseline is tagged with the country, while the files of the folder below are
                // installed without one and so apply to every country.
                total += install(domain::parse_tax_update(*baseline), country);
            } catch (const std::exception& e) {
                errors.push_back(fmt::format("{} : {}", baseline_name, failure_text(e)));
            }
        }

        std::vector<fs::path> files;
        if (fs::is_directory(folder, ec))
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.path().extension() == ".json") files.push_back(entry.path());
        // Directory order is unspecified; sorting makes the installation order the same on each
        // run, for example 2024.json before 2025.json.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            try {
                const std::string text = read_tax_update_file(file);
                std::string note;
                // The callback runs only when something was added, so `note` stays empty for a
                // file already installed.
                const int added = install(domain::parse_tax_update(text), std::nullopt, [&](int n) {
                    // The fingerprint is the first 16 of the 64 hexadecimal digits of the SHA-256
                    // of the text as read, which ties the note to the exact content of the file.
                    note = fmt::format("{} ({} version(s), empreinte {})", file_name(file), n,
                                       domain::sha256_hex(text).substr(0, 16));
                    // A book without users gets no audit row, but the note is still kept for
                    // fiscal_warnings.
                    if (data::UserStore(service_.db()).count_users() > 0)
                        service_.audit("barème installé depuis tax_updates", note);
                });
                // Reached after install has committed: if the commit throws, the file appears
                // among the errors and not among the notes.
                if (added > 0) notes.push_back(note);
                total += added;
            } catch (const std::exception& e) {
                errors.push_back(fmt::format("{} : {}", file_name(file), failure_text(e)));
            }
        }
    } catch (const std::exception& e) {
        errors.push_back(failure_text(e));
    }
    // Outside the handlers, so the messages of the previous run are replaced even when this one
    // stopped early.
    TaxState& state = service_.feature_state<TaxState>();
    state.notes = std::move(notes);
    state.errors = std::move(errors);
    return total;
}

const std::vector<std::string>& TaxTables::sync_notes() {
    // A reference into the shared state: its content changes at the next synchronisation, so a
    // caller that needs the old list must copy it.
    return service_.feature_state<TaxState>().notes;
}

const std::vector<std::string>& TaxTables::sync_errors() {
    return service_.feature_state<TaxState>().errors;
}

std::vector<std::string> TaxTables::fiscal_warnings() {
    std::vector<std::string> warnings;
    for (const auto& error : sync_errors())
        warnings.push_back(
            fmt::format("Le barème fiscal n'a pas pu être installé/mis à jour : {}", error));
    for (const auto& note : sync_notes())
        warnings.push_back(fmt::format(
            "Nouveau barème installé au démarrage depuis le dossier tax_updates : {}. Vérifiez "
            "qu'il vient bien de vous ou de l'éditeur (Journal d'audit).",
            note));
    const seed::CountryProfile& profile = service_.profile(active_country());
    const std::string book_currency = service_.currency();
    if (profile.default_currency != book_currency)
        warnings.push_back(fmt::format(
            "Le profil « {} » attend des montants en {}, mais le livre est tenu en {} : les "
            "tranches du barème ({}) sont libellées en {} et seront appliquées telles quelles. "
            "Alignez la devise du livre ou le barème.",
            profile.label, profile.default_currency, book_currency, profile.labels.ipr,
            profile.default_currency));
    // Examines the payroll-tax set in force today, whatever dated versions are stored beside it.
    for (auto& w : domain::scale_warnings(tax_params("ipr"))) warnings.push_back(std::move(w));
    return warnings;
}

domain::IprResult TaxTables::ipr(const domain::Decimal& base, int dependents,
                                 domain::Periodicite periodicite,
                                 std::optional<domain::Date> when) {
    // Zero is accepted; a negative base is refused before the scale is looked up.
    if (base.sign() < 0)
        throw domain::ValueError("La rémunération doit être un montant positif ou nul.");
    return domain::ipr(base, dependents, periodicite, domain::ipr_scale(tax_params("ipr", when)));
}

void TaxTables::set_onboarding_vat_rate(std::string_view percent, int start_year) {
    service_.require(domain::Permission::Config);
    // For "19,25 %" the comma becomes a point, the percent sign is removed and the space before it
    // trimmed, leaving "19.25", which the division below turns into 0.1925.
    std::string text = domain::trim(percent);
    std::replace(text.begin(), text.end(), ',', '.');
    if (!text.empty() && text.back() == '%') text = domain::trim(text.substr(0, text.size() - 1));
    domain::Decimal value;
    try {
        value = domain::Decimal::parse(text);
    } catch (const std::exception&) {
        throw domain::ValueError("Taux de TVA invalide.");
    }
    // Both ends are accepted: 0 for no VAT and 100 as the ceiling.
    if (value.sign() < 0 || value > domain::Decimal(100))
        throw domain::ValueError("Taux de TVA invalide.");
    const domain::Decimal rate = value.divide(domain::Decimal(100), 6, domain::Rounding::HalfUp);
    const auto start = domain::make_date(start_year, 1, 1);
    // The last check before the first write: a bad rate or year leaves the configuration
    // untouched.
    if (!start) throw domain::ValueError("Année de début invalide.");
    service_.config().set("tva_rate", rate.normalized().to_string());
    service_.save_config();
    // Compared with the rate on 1 January of the starting year, not today's, since the new version
    // would take effect on that day.
    const domain::Decimal in_force = tva_rate(*start);
    // The tolerance is 0.000000001. Rates stored here are rounded to six decimals, so two
    // different ones are at least 0.000001 apart, while the tiny error of a passage through a
    // double does not create a new version.
    if ((rate - in_force).abs() > domain::Decimal(1, 9)) {
        json data{{"rate", rate.to_double()}};
        const std::vector<domain::TaxVersion> versions{
            domain::TaxVersion{.tax = "tva",
                               .effective_date = domain::iso_date(*start),
                               .data = data,
                               .source = std::string(ONBOARDING_SOURCE)}};
        install(versions, std::nullopt, [&](int) {
            service_.audit(
                "mise à jour barèmes",
                fmt::format("tva au {} — {}", domain::iso_date(*start), ONBOARDING_SOURCE));
        });
    }
}

}  // namespace ledrino::service
