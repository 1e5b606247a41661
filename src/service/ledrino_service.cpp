#include "service/ledrino_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "data/audit_log.hpp"
#include "data/audit_search.hpp"
#include "data/book_database.hpp"
#include "data/currency_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "seed/starter_currencies.hpp"
#include "service/error_catalog.hpp"
#include "service/machine_folder.hpp"
#include "service/outbox.hpp"
#include "service/secret_store.hpp"
#include "service/service_errors.hpp"
#include "service/write_lock.hpp"

namespace ledrino::service {
namespace {

using domain::PermissionError;
using domain::ValueError;

std::string upper_code(std::string_view code) {
    return domain::upper_ascii(domain::trim_view(code));
}

bool is_three_letters(std::string_view code) {
    return code.size() == 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string unknown_currency_for_posting(std::string_view code) {
    return fmt::format(
        "Devise inconnue : {}. Ajoutez-la avec son taux (Outils → Devises) avant de "
        "comptabiliser une opération dans cette devise.",
        code);
}

// A replayed write is searched for in the audit trail from a day before it
// was queued: enough for clocks of computers that disagree.
std::string replay_search_start(std::string_view queued_at) {
    const std::optional<domain::Date> day = domain::parse_iso_date(queued_at.substr(0, 10));
    if (!day) return {};
    return domain::iso_date(domain::Date{std::chrono::sys_days{*day} - std::chrono::days{1}});
}

std::string replay_tag(std::string_view id) {
    return fmt::format(" · op {}", id);
}

// For the length of a replay the book is written as the queued write's
// author: its rights, its name on what is created and in the audit trail.
class ReplayIdentity {
public:
    ReplayIdentity(LedrinoService& service, const domain::User& author)
        : service_(service),
          user_(service.current_user()),
          override_(service.repo().author_override()) {
        service_.set_current_user(author);
        service_.repo().set_author_override(author.username);
    }
    ReplayIdentity(const ReplayIdentity&) = delete;
    ReplayIdentity& operator=(const ReplayIdentity&) = delete;
    ~ReplayIdentity() {
        service_.repo().set_author_override(override_);
        service_.set_current_user(user_);
    }

private:
    LedrinoService& service_;
    std::optional<domain::User> user_;
    std::optional<std::string> override_;
};

std::string replay_entry(LedrinoService& service, const QueueJson& data) {
    domain::JournalEntry entry = entry_from_queue(data);
    service.post(entry);
    return fmt::format("écriture {}", entry.number);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

LedrinoService::LedrinoService(ServiceOptions options)
    : options_(std::move(options)),
      clock_([this] { return clock_settings(config_); }, options_.device_clock) {
    machine_dir_ = options_.machine_dir.empty() ? machine_folder_path() : options_.machine_dir;
    data_dir_ = options_.data_dir;
    register_replay(OP_POST_ENTRY, replay_entry);
    open_book();
}

LedrinoService::~LedrinoService() {
    release_lock();
    close_book();
}

void LedrinoService::open_book() {
    // 1. The folder and its book.
    std::filesystem::create_directories(data_dir_);
    // 2-3. Settings (defaults when the file is missing or broken), display currency.
    config_ = load_config(config_path());
    domain::set_display_currency(currency());
    // 4-5. The database, brought up to date, and its repository.
    db_ = std::make_unique<data::Database>(data::connect(database_path()));
    data::init_db(*db_);
    book_identity_ = file_identity(database_path());
    book_lost_ = false;
    repo_ = std::make_unique<data::Repository>(*db_, currency());
    // 6. Starter currencies the country does not use.
    prune_starter_currencies();
    // 7. Recording times follow the service clock.
    repo_->set_clock([this] { return clock_.now().iso(); });
    // 8. Credentials out of config.json.
    secrets_ = std::make_unique<SecretStore>(machine_dir_);
    migrate_secrets();
    // 9. The integrity chain.
    ensure_chain(false);
    // 10. Signed out; the write lock is taken by the desktop after sign-in.
    current_user_.reset();
    lock_ = std::make_unique<WriteLock>(
        data_dir_, WriteLockOptions{.ttl = options_.lock_ttl, .clock = options_.device_clock});
    outbox_ = std::make_unique<Outbox>(data_dir_, options_.device_clock);
}

void LedrinoService::close() {
    release_lock();
    close_book();
}

void LedrinoService::close_book() noexcept {
    if (!db_) return;
    try {
        if (repo_ && repo_->last_entry_id() > 0 && !config_.get_bool("integrity_chain")) {
            config_.set("integrity_chain", true);
            save_config();
        }
    } catch (...) {
        // Recording the chain flag is a convenience; the chain itself is in the book.
    }
    try {
        db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        // Another process may be reading; the log is folded back at its close.
    }
    repo_.reset();
    try {
        db_->close();
    } catch (...) {
    }
    db_.reset();
}

void LedrinoService::switch_to(const std::filesystem::path& data_dir) {
    std::filesystem::create_directories(data_dir);
    auto user = current_user_;
    release_lock();
    close_book();
    data_dir_ = data_dir;
    open_book();
    set_current_user(std::move(user));
    if (locking_) try_acquire_lock();
}

bool LedrinoService::book_file_unchanged() const {
    if (book_lost_) return false;
    // Without an identity to compare (a system that does not give one) the
    // check has nothing to say.
    if (book_identity_ && file_identity(database_path()) != book_identity_) book_lost_ = true;
    return !book_lost_;
}

void LedrinoService::check_book_writable() const {
    if (!book_file_unchanged())
        throw LedrinoError(
            "LD-DATA-001",
            fmt::format("Le fichier du livre ({}) a été supprimé, déplacé ou remplacé pendant "
                        "que Ledrino était ouvert : rien n'a été enregistré, et plus rien ne peut "
                        "l'être. Fermez Ledrino, remettez le fichier en place, puis rouvrez-le.",
                        database_path().string()));
    if (locking_ && !held_ && !draining_ && !lock_failure_.empty())
        throw LedrinoError(
            "LD-DATA-001",
            fmt::format("Le dossier des données ({}) n'accepte plus l'écriture : le verrou "
                        "d'écriture ne peut pas être tenu, rien n'a été enregistré. Vérifiez les "
                        "droits sur le dossier et l'espace disque.",
                        data_dir_.string()));
}

data::Database& LedrinoService::db() {
    return *db_;
}
data::Repository& LedrinoService::repo() {
    return *repo_;
}

// ---------------------------------------------------------------------------
// Configuration

void LedrinoService::save_config() {
    service::save_config(config_path(), config_);
    refresh_central_currency();
}

void LedrinoService::refresh_central_currency() {
    const std::string central = currency();
    domain::set_display_currency(central);
    if (repo_) repo_->set_central_currency(central);
}

// ---------------------------------------------------------------------------
// Rights

void LedrinoService::require(std::string_view permission) {
    // The write-lock gate comes first; locking is only ever switched on by a
    // desktop that signed in, so the command line always passes it.
    check_write_lock();
    require_role(permission);
}

void LedrinoService::require_role(std::string_view permission) {
    if (!current_user_) {
        if (options_.front_end == FrontEnd::CommandLine) return;
        throw PermissionError("Connectez-vous pour effectuer cette opération.");
    }
    if (!current_user_->can(permission))
        throw PermissionError(
            fmt::format("Action réservée — votre rôle « {} » ne permet pas cette opération.",
                        domain::refusal_role_label(*current_user_)));
}

void LedrinoService::set_current_user(std::optional<domain::User> user) {
    current_user_ = std::move(user);
    if (!current_user_) {
        repo_->set_actor(std::nullopt);
        return;
    }
    data::Actor actor{.username = current_user_->username};
    for (const auto& permission : domain::permissions_of(*current_user_))
        actor.permissions.insert(permission);
    repo_->set_actor(std::move(actor));
}

void LedrinoService::audit(std::string_view action, std::string_view detail) {
    std::optional<std::string_view> who;
    if (current_user_) who = current_user_->username;
    data::append_audit(*db_, who, action, detail);
}

// ---------------------------------------------------------------------------
// Company identity

std::string LedrinoService::company() const {
    return config_.get_string("company");
}

void LedrinoService::set_company_identity(const std::map<std::string, std::string>& fields) {
    require("config");
    std::vector<std::string> unknown;
    for (const auto& [key, value] : fields)
        if (std::find(COMPANY_FIELDS.begin(), COMPANY_FIELDS.end(), key) == COMPANY_FIELDS.end())
            unknown.push_back(key);
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        throw ValueError(fmt::format("Champ d'identité inconnu : {}.", fmt::join(unknown, ", ")));
    }
    if (auto it = fields.find("company");
        it != fields.end() && domain::trim_view(it->second).empty())
        throw ValueError("Saisissez le nom de votre organisation.");
    for (const auto& [key, value] : fields) config_.set(key, domain::trim(value));
    save_config();
    audit("identité de l'organisation", company());
}

// ---------------------------------------------------------------------------
// Clock

std::vector<std::string> LedrinoService::available_timezones() const {
    return service::available_timezones();
}

void LedrinoService::set_timezone(std::string_view name) {
    require("config");
    const std::string zone = domain::trim(name);
    if (!zone.empty() && !is_known_timezone(zone))
        throw ValueError(fmt::format("Fuseau horaire inconnu : {}", zone));
    config_.set("timezone", zone);
    save_config();
    audit("fuseau horaire", zone.empty() ? "appareil (local)" : zone);
}

void LedrinoService::set_manual_clock(bool enabled, std::string_view datetime) {
    require("config");
    const std::string text = domain::trim(datetime);
    if (enabled && !parse_iso_datetime(text))
        throw ValueError("Date/heure invalide (AAAA-MM-JJ HH:MM).");
    config_.set("clock_manual", enabled);
    config_.set("clock_manual_dt", enabled ? text : std::string());
    save_config();
    audit("horloge manuelle", enabled ? text : std::string("désactivée"));
}

// ---------------------------------------------------------------------------
// Credentials

std::string LedrinoService::secret_slot_for(std::string_view name) {
    const bool had_salt = !config_.get_string("install_salt").empty();
    const std::string salt = ensure_install_salt(config_);
    if (!had_salt) save_config();
    return secret_slot(name, salt);
}

std::string LedrinoService::secret(std::string_view name) {
    return secrets_->get(secret_slot_for(name));
}

bool LedrinoService::set_secret(std::string_view name, std::string_view value) {
    return secrets_->set(secret_slot_for(name), value);
}

void LedrinoService::migrate_secrets() {
    bool moved = false;
    for (std::string_view key : SECRET_KEYS) {
        const std::string value = config_.get_string(key);
        if (value.empty()) continue;
        // Blank the file's copy only once the store holds the value and gives it back.
        if (set_secret(key, value) && secret(key) == value) {
            config_.set(key, "");
            moved = true;
        }
    }
    if (moved) save_config();
}

// ---------------------------------------------------------------------------
// Currencies

std::string LedrinoService::currency() const {
    std::string code = upper_code(config_.get_string("currency"));
    if (code.empty()) code = std::string(profile(seed::DEFAULT_COUNTRY).default_currency);
    return code;
}

bool LedrinoService::is_technical_currency(std::string_view code) {
    return upper_code(code) == "CDF" && currency() != "CDF" && !data::currency_in_use(*db_, "CDF");
}

std::vector<domain::Currency> LedrinoService::currencies() {
    const std::string central = currency();
    std::vector<domain::Currency> rows;
    std::optional<domain::Currency> central_row;
    for (auto& row : data::list_currencies(*db_)) {
        if (row.code == central) {
            central_row = std::move(row);
        } else if (!is_technical_currency(row.code)) {
            rows.push_back(std::move(row));
        }
    }
    if (central_row) rows.insert(rows.begin(), std::move(*central_row));
    return rows;
}

double LedrinoService::rate_for(std::string_view code, bool strict) {
    const std::string c = upper_code(code);
    if (c.empty() || c == currency()) return 1.0;
    if (auto row = data::find_currency(*db_, c)) return row->rate_to_cdf;
    if (strict) throw ValueError(unknown_currency_for_posting(c));
    return 1.0;
}

double LedrinoService::checked_rate(std::string_view code, double rate) const {
    const std::string c = upper_code(code);
    if (!std::isfinite(rate)) throw ValueError(fmt::format("Taux {} : un nombre est attendu.", c));
    if (c == currency()) {
        if (rate != 1.0)
            throw ValueError(fmt::format("{} est la devise centrale : son taux est fixé à 1.", c));
        return rate;
    }
    if (!(rate > 0.0 && rate < MAX_RATE))
        throw ValueError(
            fmt::format("Taux {} : un nombre positif et raisonnable est attendu (ex. 2850).", c));
    return rate;
}

double LedrinoService::checked_rate(std::string_view code, std::string_view rate_text) const {
    std::string text;
    for (char ch : domain::trim_view(rate_text)) text.push_back(ch == ',' ? '.' : ch);
    double rate = 0;
    try {
        rate = domain::Decimal::parse(text).to_double();
    } catch (const domain::Error&) {
        throw ValueError(fmt::format("Taux {} : un nombre est attendu.", upper_code(code)));
    }
    return checked_rate(code, rate);
}

void LedrinoService::set_rate(std::string_view code, double rate) {
    require("config");
    const std::string c = upper_code(code);
    if (!data::find_currency(*db_, c))
        throw ValueError(
            fmt::format("Devise inconnue : {}. Ajoutez-la avec son taux (Outils → Devises).", c));
    const double checked = checked_rate(c, rate);
    data::set_currency_rate(*db_, c, checked, domain::iso_date(today()));
}

void LedrinoService::add_currency(std::string_view code, std::string_view name,
                                  std::string_view symbol, double rate) {
    require("config");
    const std::string c = upper_code(code);
    if (!is_three_letters(c)) throw ValueError("Code devise : trois lettres (ISO 4217), ex. USD.");
    if (domain::trim_view(name).empty()) throw ValueError("Indiquez le nom de la devise.");
    const double checked = checked_rate(c, rate);
    data::upsert_currency(*db_, domain::Currency{.code = c,
                                                 .name = domain::trim(name),
                                                 .symbol = domain::trim(symbol),
                                                 .rate_to_cdf = checked,
                                                 .rate_date = domain::iso_date(today())});
}

std::string LedrinoService::rate_status(std::string_view code) {
    const std::string c = upper_code(code);
    if (is_technical_currency(c)) return "technique";
    std::optional<std::string> rate_date;
    if (auto row = data::find_currency(*db_, c); row && !row->rate_date.empty())
        rate_date = row->rate_date;
    return std::string(domain::rate_status(c, currency(), rate_date));
}

std::vector<std::string> LedrinoService::unconfirmed_rates(std::vector<std::string> codes) {
    if (codes.empty())
        for (const auto& row : currencies()) codes.push_back(row.code);
    std::vector<std::string> unconfirmed;
    for (const auto& code : codes)
        if (rate_status(code) == "indicatif") unconfirmed.push_back(upper_code(code));
    return unconfirmed;
}

domain::Decimal LedrinoService::to_cdf(const domain::Decimal& amount, std::string_view code) {
    const std::string c = upper_code(code);
    if (c.empty() || c == currency()) return amount;
    return amount * domain::Decimal::from_double(rate_for(c, true));
}

std::string LedrinoService::account_display_currency(std::string_view account) const {
    const auto map = config_.get_json("account_display_currency");
    if (map.is_object()) {
        auto it = map.find(std::string(account));
        if (it != map.end() && it->is_string()) return it->get<std::string>();
    }
    return currency();
}

void LedrinoService::set_account_display_currency(std::string_view account,
                                                  std::string_view display) {
    auto map = config_.get_json("account_display_currency");
    if (!map.is_object()) map = nlohmann::ordered_json::object();
    const std::string c = upper_code(display);
    if (c.empty() || c == currency())
        map.erase(std::string(account));
    else
        map[std::string(account)] = c;
    config_.set("account_display_currency", map);
    save_config();
}

std::int64_t LedrinoService::convert_from_cdf(std::int64_t minor, std::string_view display) {
    const std::string c = upper_code(display);
    if (c.empty() || c == currency()) return minor;
    const double rate = rate_for(c);
    if (rate == 0.0) return minor;
    return domain::Decimal(minor)
        .divide(domain::Decimal::from_double(rate), 0, domain::Rounding::HalfEven)
        .to_int64();
}

// ---------------------------------------------------------------------------
// Country

std::span<const seed::CountryProfile> LedrinoService::profiles() const {
    return options_.country_profiles.empty() ? seed::country_profiles() : options_.country_profiles;
}

const seed::CountryProfile& LedrinoService::profile(std::string_view code) const {
    const std::string c = upper_code(code);
    const auto all = profiles();
    for (const auto& p : all)
        if (p.code == c) return p;
    for (const auto& p : all)
        if (p.code == seed::DEFAULT_COUNTRY) return p;
    return seed::country_profiles().front();
}

bool LedrinoService::country_chosen() const {
    const std::string c = upper_code(config_.get_string("country"));
    const auto all = profiles();
    return std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.code == c; });
}

const seed::CountryProfile& LedrinoService::country_profile() const {
    return profile(config_.get_string("country", seed::DEFAULT_COUNTRY));
}

const seed::FiscalLabels& LedrinoService::fiscal_labels() const {
    return country_profile().labels;
}

void LedrinoService::prune_starter_currencies() {
    if (!country_chosen()) return;
    const auto& p = country_profile();
    if (p.code == seed::DEFAULT_COUNTRY) return;
    const std::string central = currency();
    for (const auto& starter : seed::SEED_CURRENCIES) {
        const std::string_view code = starter.code;
        const bool kept =
            code == p.default_currency || code == central || code == "CDF" ||
            std::any_of(p.starter_currencies.begin(), p.starter_currencies.end(),
                        [&](const seed::ProfileCurrency& c) { return c.code == code; });
        if (kept || data::currency_in_use(*db_, code)) continue;
        data::delete_currency(*db_, code);
    }
}

void LedrinoService::apply_country_starter_currencies(std::string_view code) {
    require("config");
    const auto& p = profile(code);
    data::Transaction tx(*db_);
    for (const auto& c : p.starter_currencies)
        data::upsert_currency(*db_, domain::Currency{.code = std::string(c.code),
                                                     .name = std::string(c.name),
                                                     .symbol = std::string(c.symbol),
                                                     .rate_to_cdf = c.rate,
                                                     .rate_date = {}});
    tx.commit();
    prune_starter_currencies();
}

void LedrinoService::confirm_country(std::string_view code) {
    require("config");
    const std::string c = upper_code(code);
    const auto all = profiles();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.code == c; });
    if (it == all.end()) throw ValueError("Pays inconnu : choisissez un pays OHADA de la liste.");
    if (it->default_currency != currency())
        throw ValueError(fmt::format(
            "La devise de ce livre est {} ; celle de ce pays est {}. Changer de devise centrale "
            "n'est possible que sur un livre sans écriture.",
            currency(), it->default_currency));
    config_.set("country", c);
    save_config();
    audit("pays du livre", c);
}

// ---------------------------------------------------------------------------
// Entries

std::vector<int> LedrinoService::years() {
    return repo_->years();
}

std::vector<domain::JournalEntry> LedrinoService::entries(std::optional<int> year) {
    return repo_->entries(year);
}

std::string LedrinoService::account_name(std::string_view code) {
    return db_->query_value<std::string>("SELECT name FROM accounts WHERE code = ?", code)
        .value_or(std::string());
}

std::int64_t LedrinoService::post(domain::JournalEntry& entry, bool reserved, bool system) {
    require("post");
    const std::int64_t id = repo_->post(entry, "post", reserved, system);
    mark_chain();
    return id;
}

// ---------------------------------------------------------------------------
// Companion export folder

std::string LedrinoService::companion_export_dir() const {
    return config_.get_string("companion_export_dir");
}

void LedrinoService::set_companion_export_dir(const std::filesystem::path& path) {
    require("config");
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path))
        throw ValueError("Dossier inaccessible — vérifiez le chemin ou le montage du lecteur.");
    const std::string folder = std::filesystem::absolute(path).string();
    config_.set("companion_export_dir", folder);
    save_config();
    audit("export compagnon — dossier", folder);
}

void LedrinoService::clear_companion_export_dir() {
    require("config");
    config_.set("companion_export_dir", "");
    save_config();
    audit("export compagnon — dossier", "désactivé");
}

// ---------------------------------------------------------------------------
// Integrity chain

void LedrinoService::ensure_chain(bool restored) {
    const bool established =
        (config_.get_bool("integrity_chain") && !restored) || !repo_->seals().empty();
    const data::ChainRepair result = repo_->ensure_chain(established);
    if (result != data::ChainRepair::Gap) {
        if (!config_.get_bool("integrity_chain") && repo_->last_entry_id() > 0) {
            config_.set("integrity_chain", true);
            save_config();
        }
        return;
    }
    const data::ChainStatus status = repo_->verify_chain();
    if (!status.broken_at) return;
    const std::int64_t id = *status.broken_at;
    if (config_.get_int("integrity_gap_reported", 0) == id) return;
    data::append_audit(*db_, std::nullopt, "intégrité : chaîne rompue",
                       fmt::format("écriture n°{} sans empreinte ou modifiée hors de "
                                   "l'application — non recalculée",
                                   id));
    config_.set("integrity_gap_reported", id);
    save_config();
}

void LedrinoService::mark_chain() {
    if (config_.get_bool("integrity_chain")) return;
    config_.set("integrity_chain", true);
    save_config();
}

}  // namespace ledrino::service

namespace ledrino::service {

// ---------------------------------------------------------------------------
// Single writer

bool LedrinoService::enable_locking(std::string_view username) {
    release_lock();
    locking_ = true;
    held_ = false;
    lock_user_ = std::string(username);
    lock_token_ = new_sign_in_token();
    return try_acquire_lock();
}

void LedrinoService::disable_locking() {
    release_lock();
    locking_ = false;
    lock_user_.clear();
    lock_token_.clear();
}

bool LedrinoService::lock_attempt(bool refresh) {
    try {
        const bool ok = refresh ? lock_->refresh(lock_user_, lock_token_)
                                : lock_->acquire(lock_user_, lock_token_);
        lock_failure_.clear();
        return ok;
    } catch (const std::exception& failure) {
        // Without a fresh heartbeat the lock goes stale: stop writing now, and
        // keep the reason for the user.
        held_ = false;
        lock_failure_ = failure.what();
        if (lock_failure_.empty()) lock_failure_ = "écriture impossible";
        throw;
    }
}

bool LedrinoService::try_acquire_lock() {
    if (!locking_) return true;
    if (!book_file_unchanged()) return held_ = false;
    held_ = lock_attempt(false);
    if (held_) drain_outboxes();
    return held_;
}

std::optional<std::string> LedrinoService::current_lock_holder() const {
    if (!locking_) return std::nullopt;
    if (held_) return lock_user_;
    if (const std::optional<LockRecord> record = lock_->holder()) return record->holder;
    return std::nullopt;
}

LockTick LedrinoService::lock_tick() {
    if (!locking_) return LockTick{.holds = true, .holder = std::nullopt, .applied = 0};
    if (!book_file_unchanged()) {
        // The lock of a book that is no longer there guards nothing.
        release_lock();
        return LockTick{.holds = false, .holder = std::nullopt, .applied = 0};
    }
    if (held_) {
        const bool refreshed = lock_attempt(true);
        if (!refreshed) {
            held_ = false;
            return LockTick{.holds = false, .holder = current_lock_holder(), .applied = 0};
        }
        const DrainResult drained = drain_outboxes();
        return LockTick{.holds = true, .holder = lock_user_, .applied = drained.applied};
    }
    held_ = lock_attempt(false);
    const int applied = held_ ? drain_outboxes().applied : 0;
    return LockTick{.holds = held_, .holder = current_lock_holder(), .applied = applied};
}

void LedrinoService::release_lock() {
    if (locking_ && held_ && lock_) lock_->release(lock_token_);
    held_ = false;
}

void LedrinoService::check_write_lock() const {
    check_book_writable();
    if (!locking_ || held_ || draining_) return;
    const std::optional<std::string> holder = current_lock_holder();
    throw WriteLockedError(fmt::format(
        "{} édite actuellement — vos écritures sont mises en file d'attente et appliquées "
        "automatiquement à la fin.",
        holder.value_or("Un autre utilisateur")));
}

std::int64_t LedrinoService::pending_writes() const {
    return locking_ && outbox_ ? outbox_->pending_count() : 0;
}

std::string LedrinoService::queue_user() const {
    return current_user_ ? current_user_->username : lock_user_;
}

SubmitResult LedrinoService::submit_entry(domain::JournalEntry& entry) {
    if (holds_lock()) return SubmitResult{.status = SubmitStatus::Posted, .entry_id = post(entry)};
    check_book_writable();
    require_role("post");
    // The user hears of a malformed entry now rather than from the review file.
    entry.validate();
    outbox_->append(queue_user(), OP_POST_ENTRY, entry_queue_form(entry, now().iso()));
    return SubmitResult{.status = SubmitStatus::Queued, .entry_id = std::nullopt};
}

void LedrinoService::queue_write(std::string_view op, const QueueJson& data) {
    const std::optional<std::string_view> permission = replay_permission(op);
    if (!permission) throw ValueError(fmt::format("Opération inconnue : {}", op));
    check_book_writable();
    require_role(*permission);
    outbox_->append(queue_user(), op, data);
}

void LedrinoService::register_replay(std::string_view op, ReplayFunction replay) {
    replays_.insert_or_assign(std::string(op), std::move(replay));
}

bool LedrinoService::has_replay(std::string_view op) const {
    return replays_.find(op) != replays_.end();
}

bool LedrinoService::replay_recorded(const QueuedOperation& operation) {
    return !operation.id.empty() &&
           data::audit_row_exists(*db_, REPLAY_AUDIT_ACTION, replay_tag(operation.id),
                                  replay_search_start(operation.queued_at));
}

DrainResult LedrinoService::drain_outboxes() {
    DrainResult result;
    if (!locking_ || !held_ || draining_ || !outbox_) return result;
    draining_ = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{draining_};

    // Kinds whose replay is not built yet stay in their queues.
    const auto deferred = [this](std::string_view op) {
        return replay_permission(op) && !has_replay(op);
    };
    for (const ClaimedQueue& queue : outbox_->claim_all(deferred)) {
        Outbox::Reviewed reviewed;
        if (queue.interrupted) reviewed = outbox_->reviewed(queue.user);
        std::vector<ReviewedFailure> failed;
        for (const QueuedOperation& operation : queue.operations) {
            std::string error;
            const bool already_reviewed = reviewed.ids.contains(operation.id);
            switch (replay_one(queue, operation, already_reviewed, error)) {
                case ReplayOutcome::Applied:
                    ++result.applied;
                    break;
                case ReplayOutcome::Failed:
                    failed.emplace_back(operation.object, error);
                    ++result.failed;
                    break;
                case ReplayOutcome::Requeue:
                    outbox_->requeue(queue.user, operation.object);
                    break;
                case ReplayOutcome::AlreadyDone:
                    break;
            }
        }
        outbox_->finish(queue.user, queue.processing, failed);
    }

    if (result.applied > 0 || result.failed > 0) {
        audit(DRAIN_AUDIT_ACTION,
              result.failed == 0 ? fmt::format("{} opération(s)", result.applied)
                                 : fmt::format("{} opération(s), {} refusée(s) ou en échec — voir "
                                               "outbox/*.review.jsonl",
                                               result.applied, result.failed));
    }
    return result;
}

LedrinoService::ReplayOutcome LedrinoService::replay_one(const ClaimedQueue& queue,
                                                         const QueuedOperation& operation,
                                                         bool already_reviewed,
                                                         std::string& error) {
    if (queue.interrupted) {
        // A drain stopped half-way through this queue: finish it without
        // applying anything twice, by the ids the replays left behind.
        if (operation.id.empty()) {
            error = std::string(INTERRUPTED_DRAIN);
            return ReplayOutcome::Failed;
        }
        if (already_reviewed || outbox_->queued(queue.user, operation.id) ||
            replay_recorded(operation))
            return ReplayOutcome::AlreadyDone;
    }
    const std::optional<std::string_view> permission = replay_permission(operation.op);
    if (!permission) {
        error = fmt::format("Opération inconnue : {}", operation.op);
        return ReplayOutcome::Failed;
    }
    // A queue file holds only the writes of its own user.
    if (queue_name(operation.author) != queue.user) {
        error = fmt::format(
            "Opération de « {} » trouvée dans la file d'attente de « {} » : opération non "
            "appliquée.",
            operation.author, queue.user);
        return ReplayOutcome::Failed;
    }
    const std::optional<data::StoredUser> author = data::UserStore(*db_).get_user(operation.author);
    if (!author || !author->user.active) {
        error = fmt::format("Auteur « {} » inconnu ou désactivé : opération non appliquée.",
                            operation.author);
        return ReplayOutcome::Failed;
    }
    if (!author->user.can(*permission)) {
        error = fmt::format("« {} » n'a pas le droit « {} » : opération non appliquée.",
                            operation.author, *permission);
        return ReplayOutcome::Failed;
    }
    const auto replay = replays_.find(operation.op);
    if (replay == replays_.end()) return ReplayOutcome::Requeue;

    try {
        data::Transaction tx(*db_);
        // Checked inside the writing transaction, so that no other drainer can
        // apply it between the check and the write.
        if (replay_recorded(operation)) return ReplayOutcome::AlreadyDone;
        std::string written;
        {
            const ReplayIdentity as_author(*this, author->user);
            written = replay->second(*this, operation.data());
        }
        // The holder's row names the author and, by its id, the queued write:
        // it is also the mark that this write is done.
        std::string detail =
            fmt::format("{} · auteur {} · {}", operation.op, operation.author, written);
        if (!operation.id.empty()) detail += replay_tag(operation.id);
        audit(REPLAY_AUDIT_ACTION, detail);
        tx.commit();
        return ReplayOutcome::Applied;
    } catch (const data::DatabaseError& failure) {
        // A book busy with another writer: the write waits for the next drain.
        if (failure.is_busy()) return ReplayOutcome::Requeue;
        error = failure.what();
    } catch (const domain::Error& failure) {
        error = failure.what();
    } catch (const std::exception& failure) {
        error = fmt::format("Erreur technique : {}", failure.what());
    }
    return ReplayOutcome::Failed;
}

}  // namespace ledrino::service
