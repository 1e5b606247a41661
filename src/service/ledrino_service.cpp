/*
 * Runs the life of one open book: it prepares the folder, loads settings, connects the database,
 * then checks credentials, the integrity chain and the kept sums. Writes pass through a gate that
 * looks at the book file, the write lock and the user's role, in that order. The configuration,
 * the database and the repository are shared by nearly all methods and are replaced together when
 * a book is reopened. The lock state decides whether a write goes ahead or is refused, and gaining
 * or refreshing the lock also applies the queued writes.
 */
#include "service/ledrino_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "data/account_store.hpp"
#include "data/audit_log.hpp"
#include "data/book_database.hpp"
#include "data/kept_sums_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/entry_checks.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "seed/starter_currencies.hpp"
#include "service/country_setup.hpp"
#include "service/data_location.hpp"
#include "service/error_catalog.hpp"
#include "service/integrity.hpp"
#include "service/machine_folder.hpp"
#include "service/outbox.hpp"
#include "service/queued_writes.hpp"
#include "service/secret_store.hpp"
#include "service/service_errors.hpp"
#include "service/storage.hpp"
#include "service/tax_tables.hpp"
#include "service/write_lock.hpp"

namespace ledrino::service {
namespace {

using domain::PermissionError;
using domain::ValueError;

// Settings and arguments may carry spaces or lower case: " xof " becomes "XOF", so codes can be
// compared with a plain ==.
std::string upper_code(std::string_view code) {
    return domain::upper_ascii(domain::trim_view(code));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

LedrinoService::LedrinoService(ServiceOptions options)
    : options_(std::move(options)),
      clock_([this] { return clock_settings(config_); }, options_.device_clock) {
    // Both folders must be set before open_book, which reads data_dir_ for the book and
    // machine_dir_ for the secret store.
    machine_dir_ = options_.machine_dir.empty() ? machine_folder_path() : options_.machine_dir;
    data_dir_ = options_.data_dir;
    queued_kinds_ = std::make_unique<QueuedWriteKinds>();
    open_book();
}

// Also correct after an explicit close(): held_ is then false and db_ is null, so both calls do
// nothing.
LedrinoService::~LedrinoService() {
    release_lock();
    close_book();
}

// The order of the steps matters: currency() needs the settings, the repository needs the
// database, and the credentials need the secret store. The method leaves nobody signed in, so a
// caller that wants to keep the user must copy it beforehand and set it again afterwards.
void LedrinoService::open_book(bool restored) {
    feature_states_.clear();
    // 1. The folder and its book, private to the owner and the owner's group.
    prepare_book_folder(data_dir_, options_.database_name);
    // 2-3. Settings (defaults when the file is missing or broken).
    config_ = load_config(config_path());
    // 4-5. The database, brought up to date, and its repository.
    // A book on a network share goes without write-ahead log (see storage.hpp).
    std::optional<std::vector<Mount>> mounts;
    if (options_.mount_table) mounts = parse_mounts(*options_.mount_table);
    const bool network = classify(data_dir_, mounts).kind == "network";
    db_ = std::make_unique<data::Database>(data::connect(database_path(), {}, network));
    data::init_db(*db_);
    // Taken once init_db has run, so that a newly created book has a file to identify.
    // book_file_unchanged compares later readings with this one.
    book_identity_ = file_identity(database_path());
    book_lost_ = false;
    repo_ = std::make_unique<data::Repository>(*db_, currency());
    // 6. Starter currencies the country does not use.
    CountrySetup(*this).prune_starter_currencies();
    // 7. Recording times follow the service clock.
    repo_->set_clock([this] { return clock_.now().iso(); });
    // 8. Credentials out of config.json.
    secrets_ = std::make_unique<SecretStore>(machine_dir_);
    // Just this one error becomes a notice; any other exception leaves open_book and the opening
    // fails.
    try {
        check_machine_folder(machine_dir_);
    } catch (const UnsafeMachineFolderError& e) {
        // Its files are ignored (credentials, pointer, administrators' hashes).
        notify(e.what());
    }
    // Read before migrate_secrets, which may already save the configuration. reset_broken_config
    // tests the flag again and saves if it is still set, but the notice is due in both cases.
    const bool broken_config = config_.loaded_from_broken_file();
    migrate_secrets();
    if (broken_config) reset_broken_config();
    // 9. The integrity chain, and a look at the kept sums for writes made
    // from outside (compared with the lines, and rebuilt, only when they
    // do not balance).
    ensure_chain(restored);
    if (!data::KeptSumsStore(*db_).look_balanced()) {
        const KeptSumsCheck sums = IntegrityChecks(*this).check_kept_sums();
        // Differences by account take precedence: when months differ as well, the user gets the
        // account notice alone.
        if (!sums.differences.empty())
            notify(
                fmt::format("Les sommes par compte du livre ne correspondaient plus aux lignes "
                            "d'écriture ({} compte(s)) : {}. Lancez « ledrino integrite » pour "
                            "vérifier le livre.",
                            sums.differences.size(),
                            sums.rebuilt ? "elles ont été recalculées et l'opération notée au "
                                           "journal d'audit"
                                         : "elles n'ont pas pu être recalculées"));
        else if (!sums.period_differences.empty())
            notify(fmt::format(
                "Les sommes par mois du livre ne correspondaient plus aux lignes d'écriture : {}. "
                "Lancez « ledrino integrite » pour vérifier le livre.",
                sums.rebuilt ? "elles ont été recalculées et l'opération notée au journal d'audit"
                             : "elles n'ont pas pu être recalculées"));
    }
    // 10. Signed out; the write lock is taken by the desktop after sign-in.
    current_user_.reset();
    // The lock and the outbox get the device clock rather than clock_, so a manual clock set in
    // the book does not shift the lock's time to live.
    lock_ = std::make_unique<WriteLock>(
        data_dir_, WriteLockOptions{.ttl = options_.lock_ttl, .clock = options_.device_clock});
    outbox_ = std::make_unique<Outbox>(data_dir_, options_.device_clock);
    // 11. The tax tables: the country's baseline and the drop-in updates. What
    // fails is kept for the tax warnings, never raised.
    TaxTables(*this).sync_tax_tables();
}

void LedrinoService::close() {
    release_lock();
    close_book();
}

// Runs from the destructor too, so each step that may throw has its own catch and a failure in one
// does not prevent the next. A second call returns at once because db_ is null.
void LedrinoService::close_book() noexcept {
    if (!db_) return;
    try {
        // Needs the repository still open, as last_entry_id reads the book. A book without entries
        // does not get the flag.
        if (repo_ && repo_->last_entry_id() > 0 && !config_.get_bool("integrity_chain")) {
            config_.set("integrity_chain", true);
            save_config();
        }
    } catch (...) {
        // Recording the chain flag is a convenience; the chain itself is in the book.
    }
    try {
        data::fold_write_ahead_log(*db_);
    } catch (...) {
        // Another process may be reading; the log is folded back at its close.
    }
    // The repository was built on *db_, so it must go before the database is closed and destroyed.
    repo_.reset();
    try {
        db_->close();
    } catch (...) {
    }
    db_.reset();
}

// Preparing the new folder comes first: if that throws, the current book is still open and its
// lock still held. The lock must be released before open_book, which replaces the lock_ object
// with one for the new folder.
void LedrinoService::switch_to(const std::filesystem::path& data_dir) {
    prepare_book_folder(data_dir, options_.database_name);
    // A copy, because open_book resets current_user_.
    auto user = current_user_;
    release_lock();
    close_book();
    data_dir_ = data_dir;
    open_book();
    set_current_user(std::move(user));
    // The locking mode, user name and token survive the switch, but the lock itself belongs to a
    // folder and has to be taken again.
    if (locking_) try_acquire_lock();
}

// The loss is latched: once the identity differs, book_lost_ stays true even if the old file comes
// back, until open_book records a new identity.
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
    // Tells a failed lock from a busy one. lock_failure_ is filled when an attempt threw; when
    // another user simply holds the lock it is empty, and check_write_lock goes on to report the
    // holder. While queued writes are being drained the test is skipped.
    if (locking_ && !held_ && !draining_ && !lock_failure_.empty())
        throw LedrinoError(
            "LD-DATA-001",
            fmt::format("Le dossier des données ({}) n'accepte plus l'écriture : le verrou "
                        "d'écriture ne peut pas être tenu, rien n'a été enregistré. Vérifiez les "
                        "droits sur le dossier et l'espace disque.",
                        data_dir_.string()));
}

void LedrinoService::reload_after_restore() {
    const std::optional<domain::User> user = current_user_;
    close_book();
    // The argument tells ensure_chain not to rely on the chain flag in the settings for a restored
    // book.
    open_book(true);
    if (!user) return;
    const std::optional<data::StoredUser> found = data::UserStore(*db_).get_user(user->username);
    // Uses the account as the restored book has it, so role and rights come from there. A user who
    // is absent or inactive in that book stays signed out.
    if (found && found->user.active) set_current_user(found->user);
}

data::Database& LedrinoService::db() {
    return *db_;
}
data::Repository& LedrinoService::repo() {
    return *repo_;
}
std::int64_t LedrinoService::book_changes() const {
    return db_->total_changes();
}

// ---------------------------------------------------------------------------
// Configuration

void LedrinoService::save_config() {
    // The qualifier is required: inside the class the plain name finds the member functions and
    // hides the free function that writes the file.
    service::save_config(config_path(), config_);
    // The saved settings may hold another currency, and the repository keeps its own setting for
    // it.
    refresh_central_currency();
}

void LedrinoService::refresh_central_currency() {
    // The test allows a save while no repository is open.
    if (repo_) repo_->set_central_currency(currency());
}

// ---------------------------------------------------------------------------
// Rights

void LedrinoService::require(domain::Permission permission) {
    // The write-lock gate comes first; locking is only ever switched on by a
    // desktop that signed in, so the command line always passes it.
    check_write_lock();
    // Reached after the lock gate has passed, so someone who lacks both the lock and the right is
    // told about the lock first.
    require_role(permission);
}

// Without a signed-in user the command line passes and any other front end is refused. Once a user
// is set, the role is checked on the command line too.
void LedrinoService::require_role(domain::Permission permission) {
    if (!current_user_) {
        if (options_.front_end == FrontEnd::CommandLine) return;
        throw PermissionError("Connectez-vous pour effectuer cette opération.");
    }
    if (!current_user_->can(permission))
        throw PermissionError(
            fmt::format("Action réservée — votre rôle « {} » ne permet pas cette opération.",
                        domain::refusal_role_label(*current_user_)));
}

// Keeps the repository's actor in step with the service's user, so current_user_ should not be
// changed for an open book without going through here. Needs an open repository.
void LedrinoService::set_current_user(std::optional<domain::User> user) {
    current_user_ = std::move(user);
    if (!current_user_) {
        repo_->set_actor(std::nullopt);
        return;
    }
    repo_->set_actor(data::Actor{.username = current_user_->username,
                                 .permissions = domain::permissions_of(*current_user_)});
}

void LedrinoService::audit(std::string_view action, std::string_view detail) {
    std::optional<std::string_view> who;
    // The view points into current_user_, which stays unchanged for the length of the call. With
    // nobody signed in, the row is written without a user.
    if (current_user_) who = current_user_->username;
    data::append_audit(*db_, who, action, detail);
}

// ---------------------------------------------------------------------------
// Company identity

std::string LedrinoService::company() const {
    return config_.get_string("company");
}

void LedrinoService::set_company_identity(const std::map<std::string, std::string>& fields) {
    require(domain::Permission::Config);
    // Unknown keys are all collected before refusing, so that one message names them all.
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
    // Reached once every check has passed, so a refused call changes no setting. Fields missing
    // from the map keep their present value.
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
    require(domain::Permission::Config);
    const std::string zone = domain::trim(name);
    // An empty name is allowed and means the device's local time; any other must be a known zone.
    if (!zone.empty() && !is_known_timezone(zone))
        throw ValueError(fmt::format("Fuseau horaire inconnu : {}", zone));
    config_.set("timezone", zone);
    save_config();
    audit("fuseau horaire", zone.empty() ? "appareil (local)" : zone);
}

void LedrinoService::set_manual_clock(bool enabled, std::string_view datetime) {
    require(domain::Permission::Config);
    const std::string text = domain::trim(datetime);
    if (enabled && !parse_iso_datetime(text))
        throw ValueError("Date/heure invalide (AAAA-MM-JJ HH:MM).");
    config_.set("clock_manual", enabled);
    // Switching off also clears the stored time, and the datetime argument is then neither checked
    // nor kept.
    config_.set("clock_manual_dt", enabled ? text : std::string());
    save_config();
    audit("horloge manuelle", enabled ? text : std::string("désactivée"));
}

// ---------------------------------------------------------------------------
// Credentials

std::string LedrinoService::secret_slot_for(std::string_view name) {
    // Read first, because ensure_install_salt may add a salt to config_.
    const bool had_salt = !config_.get_string("install_salt").empty();
    const std::string salt = ensure_install_salt(config_);
    // A new salt is saved at once: the slot name depends on it, so a secret stored under a lost
    // salt would not be found at the next start.
    if (!had_salt) save_config();
    return secret_slot(name, salt);
}

std::string LedrinoService::secret(std::string_view name) {
    return secrets_->get(secret_slot_for(name));
}

bool LedrinoService::set_secret(std::string_view name, std::string_view value) {
    return secrets_->set(secret_slot_for(name), value);
}

void LedrinoService::notify(std::string message) {
    if (options_.front_end == FrontEnd::CommandLine) {
        // Flushing standard output first keeps the warning after the text already printed when
        // both streams go to one terminal.
        std::fflush(stdout);
        fmt::print(stderr, "Attention : {}\n", message);
        std::fflush(stderr);
    }
    // Kept for the command line as well, in addition to the printed line.
    notices_.push_back(std::move(message));
}

void LedrinoService::reset_broken_config() {
    // Written at once, so that the next opening reads the settings again
    // instead of silently starting from the defaults each time.
    try {
        if (config_.loaded_from_broken_file()) save_config();
        const auto& aside = config_.kept_aside();
        notify(fmt::format(
            "Les réglages du livre (config.json) étaient illisibles : ils ont été remis aux "
            "valeurs par défaut.{}",
            aside ? fmt::format(" L'ancien fichier est conservé sous « {} ».",
                                aside->filename().string())
                  : std::string()));
    } catch (const std::exception& e) {
        // A failed save ends as a notice rather than an error, so the book still opens with the
        // default settings.
        notify(fmt::format(
            "Les réglages du livre (config.json) sont illisibles : les valeurs par défaut sont "
            "utilisées. {}",
            e.what()));
    }
}

// For each secret key the value in the configuration wins, and the one recovered from a broken
// file serves when it is empty. A value the store does not give back stays in the configuration
// and is tried again at the next opening.
void LedrinoService::migrate_secrets() {
    bool moved = false;
    // A broken file's credentials were read from its text; the save that
    // sets the salt below clears them from the configuration.
    const std::map<std::string, std::string> recovered = config_.recovered_secrets();
    for (std::string_view key : SECRET_KEYS) {
        std::string value = config_.get_string(key);
        if (value.empty()) {
            const auto found = recovered.find(std::string(key));
            if (found != recovered.end()) value = found->second;
        }
        if (value.empty()) continue;
        // Blank the file's copy only once the store holds the value and gives it back.
        if (set_secret(key, value) && secret(key) == value) {
            config_.set(key, "");
            moved = true;
        }
    }
    // One save after the loop covers all the keys moved; if none moved, the file is not written
    // here.
    if (moved) save_config();
}

// ---------------------------------------------------------------------------
// Currencies

std::string LedrinoService::currency() const {
    std::string code = upper_code(config_.get_string("currency"));
    // An empty setting falls back to the default currency of the default country, so callers get a
    // code even for a book with fresh settings.
    if (code.empty()) code = std::string(profile(seed::DEFAULT_COUNTRY).default_currency);
    return code;
}

// ---------------------------------------------------------------------------
// Country

std::span<const seed::CountryProfile> LedrinoService::country_profiles() const {
    // A list given in the options replaces the built-in one entirely; the two are not merged.
    return options_.country_profiles.empty() ? seed::country_profiles() : options_.country_profiles;
}

// Returns a reference into the profile list, not a copy. An unknown code gives the default
// country, and if a list from the options lacks that one too, the first built-in profile.
const seed::CountryProfile& LedrinoService::profile(std::string_view code) const {
    const std::string c = upper_code(code);
    const auto all = country_profiles();
    for (const auto& p : all)
        if (p.code == c) return p;
    for (const auto& p : all)
        if (p.code == seed::DEFAULT_COUNTRY) return p;
    return seed::country_profiles().front();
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
    // An unknown account gives an empty name rather than an error.
    return data::AccountStore(*db_).name(code).value_or(std::string());
}

// The entry is taken by reference and its rate may be changed in the caller's object, even when
// posting then fails.
std::int64_t LedrinoService::post(domain::JournalEntry& entry, bool reserved, bool system) {
    require(domain::Permission::Post);
    // The book's own currency is at 1, whatever rate came with the entry.
    entry.rate = domain::entry_rate(entry.currency, currency(), entry.rate);
    const std::int64_t id = repo_->post(entry, domain::Permission::Post, reserved, system);
    // Comes after the repository's post, so a refused entry does not set the chain flag.
    mark_chain();
    return id;
}

// ---------------------------------------------------------------------------
// Companion export folder

std::string LedrinoService::companion_export_dir() const {
    return config_.get_string("companion_export_dir");
}

void LedrinoService::set_companion_export_dir(const std::filesystem::path& path) {
    require(domain::Permission::Config);
    std::error_code ec;
    // The error code is tested rather than the return value, because create_directories returns
    // false for a folder that already exists.
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path))
        throw ValueError("Dossier inaccessible — vérifiez le chemin ou le montage du lecteur.");
    // Stored as an absolute path, so that the setting does not depend on the directory the program
    // is started from.
    const std::string folder = std::filesystem::absolute(path).string();
    config_.set("companion_export_dir", folder);
    save_config();
    audit("export compagnon — dossier", folder);
}

void LedrinoService::clear_companion_export_dir() {
    require(domain::Permission::Config);
    config_.set("companion_export_dir", "");
    save_config();
    audit("export compagnon — dossier", "désactivé");
}

// ---------------------------------------------------------------------------
// Integrity chain

void LedrinoService::ensure_chain(bool restored) {
    // The chain counts as established if the settings say so or the book has seals. After a
    // restore the flag is left out: with the flag set, restored true and no seals, the result is
    // (true && false) || false, so false.
    const bool established =
        (config_.get_bool("integrity_chain") && !restored) || !repo_->seals().empty();
    const data::ChainRepair result = repo_->ensure_chain(established);
    if (result != data::ChainRepair::Gap) {
        // The flag is recorded once the book has an entry; an empty book waits for its first post,
        // where mark_chain sets it.
        if (!config_.get_bool("integrity_chain") && repo_->last_entry_id() > 0) {
            config_.set("integrity_chain", true);
            try {
                save_config();
            } catch (const std::exception&) {
                // A read-only or full folder: the flag is recorded at a later opening.
            }
        }
        return;
    }
    // A gap is not repaired here. The chain is verified to find the entry where it breaks, and
    // nothing is reported if no break is found.
    const data::ChainStatus status = repo_->verify_chain();
    if (status.broken_at) report_chain_break(*status.broken_at);
}

void LedrinoService::report_chain_break(std::int64_t id) {
    // One report per break: with 12 stored, a break at entry 12 returns here at each opening,
    // while a break at entry 15 is written to the audit log and replaces the 12.
    if (config_.get_int("integrity_gap_reported", 0) == id) return;
    try {
        data::append_audit(*db_, std::nullopt, "intégrité : chaîne rompue",
                           fmt::format("écriture n°{} sans empreinte ou modifiée hors de "
                                       "l'application — non recalculée",
                                       id));
        // Set after the audit row, so that a failed append does not mark the break as reported.
        config_.set("integrity_gap_reported", id);
        save_config();
    } catch (const std::exception&) {
        // A book that cannot be written now (read-only, full, busy) still
        // opens for reading; the gap is reported at the next opening that can.
    }
}

void LedrinoService::mark_chain() {
    // Avoids rewriting the settings file at each post once the flag is set.
    if (config_.get_bool("integrity_chain")) return;
    config_.set("integrity_chain", true);
    save_config();
}

}  // namespace ledrino::service

namespace ledrino::service {

// ---------------------------------------------------------------------------
// Single writer

bool LedrinoService::enable_locking(std::string_view username) {
    // Must come before the new token is made, since release_lock gives up the previous lock with
    // the old one.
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

// Three outcomes: true when the lock is held, false when it was refused, an exception when the
// attempt itself failed. Callers assign the result to held_; on an exception held_ has already
// been cleared here.
bool LedrinoService::lock_attempt(bool refresh) {
    try {
        const bool ok = refresh ? lock_->refresh(lock_user_, lock_token_)
                                : lock_->acquire(lock_user_, lock_token_);
        // Cleared by a refusal too, since the folder could be used and an earlier failure no
        // longer applies.
        lock_failure_.clear();
        return ok;
    } catch (const std::exception& failure) {
        // Without a fresh heartbeat the lock goes stale: stop writing now, and
        // keep the reason for the user.
        held_ = false;
        lock_failure_ = failure.what();
        // The text must not stay empty, because check_book_writable recognises a failure by a
        // non-empty lock_failure_.
        if (lock_failure_.empty()) lock_failure_ = "écriture impossible";
        throw;
    }
}

bool LedrinoService::try_acquire_lock() {
    // With locking off there is nothing to take, and the caller may write.
    if (!locking_) return true;
    if (!book_file_unchanged()) return held_ = false;
    held_ = lock_attempt(false);
    // Writes queued while someone else held the lock are applied as soon as it is gained.
    if (held_) QueuedWrites(*this).drain_outboxes();
    return held_;
}

std::optional<std::string> LedrinoService::current_lock_holder() const {
    if (!locking_) return std::nullopt;
    // Answered from memory; the lock record is consulted when this process does not hold the lock.
    if (held_) return lock_user_;
    if (const std::optional<LockRecord> record = lock_->holder()) return record->holder;
    return std::nullopt;
}

// One step of a repeated check: it refreshes a lock that is held, or tries to take one that is
// not. The result gives the state after the step and the number of queued writes applied during
// it.
LockTick LedrinoService::lock_tick() {
    if (!locking_) return LockTick{.holds = true, .holder = std::nullopt, .applied = 0};
    if (!book_file_unchanged()) {
        // The lock of a book that is no longer there guards nothing.
        release_lock();
        return LockTick{.holds = false, .holder = std::nullopt, .applied = 0};
    }
    if (held_) {
        // The refresh comes before the draining, so queued writes are not applied under a lock
        // that has been lost.
        const bool refreshed = lock_attempt(true);
        if (!refreshed) {
            held_ = false;
            // No new attempt in the same tick: the holder is reported now, and the next tick tries
            // to acquire.
            return LockTick{.holds = false, .holder = current_lock_holder(), .applied = 0};
        }
        const DrainResult drained = QueuedWrites(*this).drain_outboxes();
        return LockTick{.holds = true, .holder = lock_user_, .applied = drained.applied};
    }
    held_ = lock_attempt(false);
    const int applied = held_ ? QueuedWrites(*this).drain_outboxes().applied : 0;
    return LockTick{.holds = held_, .holder = current_lock_holder(), .applied = applied};
}

void LedrinoService::release_lock() {
    // Another holder's lock is left alone because held_ is false then. locking_ stays on, so a
    // later tick can take the lock again.
    if (locking_ && held_ && lock_) lock_->release(lock_token_);
    held_ = false;
}

void LedrinoService::check_write_lock() const {
    // First, since a missing book or an unusable folder must be reported as such and not as
    // another user editing.
    check_book_writable();
    // draining_ lets the replay of queued writes through the same gate as ordinary ones.
    if (!locking_ || held_ || draining_) return;
    const std::optional<std::string> holder = current_lock_holder();
    throw WriteLockedError(fmt::format(
        "{} édite actuellement — vos écritures sont mises en file d'attente et appliquées "
        "automatiquement à la fin.",
        holder.value_or("Un autre utilisateur")));
}

std::int64_t LedrinoService::pending_writes() const {
    // Gives 0 without looking at the outbox when locking is off.
    return locking_ && outbox_ ? outbox_->pending_count() : 0;
}

std::string LedrinoService::queue_user() const {
    // Falls back to the name given to enable_locking when nobody is signed in.
    return current_user_ ? current_user_->username : lock_user_;
}

}  // namespace ledrino::service
