#pragma once
// The facade both front ends talk to. One instance owns one open book: the data
// folder, its database connection and repository, its configuration, the
// signed-in user and the service clock. Feature operations live in their own
// classes that take the service (UserAccounts, …); this class holds what they
// share.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/currency.hpp"
#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"
#include "domain/user.hpp"
#include "service/book_file.hpp"
#include "service/config.hpp"
#include "service/service_clock.hpp"

namespace ledrino::data {
class Database;
class Repository;
}  // namespace ledrino::data

namespace ledrino::seed {
struct CountryProfile;
struct FiscalLabels;
}  // namespace ledrino::seed

namespace ledrino::service {

class SecretStore;
class WriteLock;
class Outbox;
struct ClaimedQueue;
struct QueuedOperation;
class LedrinoService;

// Who drives the service. The command line is trusted with nobody signed in
// (local access to the data folder is the authority); the desktop is not: its
// guarded operations need a signed-in user.
enum class FrontEnd { CommandLine, Desktop };

struct ServiceOptions {
    std::filesystem::path data_dir = "ledrino_data";
    std::string database_name = "ledrino.db";
    FrontEnd front_end = FrontEnd::CommandLine;
    DeviceClock device_clock = &std::chrono::system_clock::now;
    // Where the machine-local files live; empty = LEDRINO_HOME or ~/.ledrino.
    std::filesystem::path machine_dir;
    // The country profiles known to the book; empty = the built-in table.
    std::span<const seed::CountryProfile> country_profiles;
    // The writer's lock: a heartbeat older than `lock_ttl` is stale, and the
    // desktop refreshes it every `lock_heartbeat` (shorter in tests).
    std::chrono::milliseconds lock_ttl{45'000};
    std::chrono::milliseconds lock_heartbeat{12'000};
};

// What one heartbeat of the writer's lock found and did.
struct LockTick {
    bool holds = true;                  // this process may write
    std::optional<std::string> holder;  // who holds the lock, when someone does
    int applied = 0;                    // queued writes replayed in this tick
};

struct DrainResult {
    int applied = 0;
    int failed = 0;  // written to the review files
};

enum class SubmitStatus { Posted, Queued };

struct SubmitResult {
    SubmitStatus status = SubmitStatus::Posted;
    std::optional<std::int64_t> entry_id;  // the posted entry; nothing when queued
};

// Replays one queued write of its kind from its queued "data", through the
// ordinary operation; returns a short description of what it wrote (for the
// audit trail). Runs as the operation's author, inside the replay's transaction.
using ReplayFunction =
    std::function<std::string(LedrinoService&, const nlohmann::ordered_json& data)>;

// Largest rate accepted for a currency (exclusive), as for entries.
inline constexpr double MAX_RATE = 1000000000.0;

class LedrinoService {
public:
    explicit LedrinoService(ServiceOptions options = {});
    ~LedrinoService();  // closes quietly
    LedrinoService(const LedrinoService&) = delete;
    LedrinoService& operator=(const LedrinoService&) = delete;

    // Records the chain, folds the write-ahead log back, closes the book.
    // Safe to call twice.
    void close();

    // ---- the book -------------------------------------------------------------
    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::filesystem::path database_path() const { return data_dir_ / options_.database_name; }
    std::filesystem::path config_path() const { return data_dir_ / "config.json"; }
    const std::filesystem::path& machine_dir() const { return machine_dir_; }
    FrontEnd front_end() const { return options_.front_end; }
    data::Database& db();
    data::Repository& repo();
    // Whether the file at database_path() is still the one this service opened.
    // Once it is not (deleted, moved or replaced while open) it stays lost: every
    // write is refused, since nothing written would reach the file at the path.
    bool book_file_unchanged() const;
    bool book_file_lost() const { return book_lost_; }
    // Why the writer's lock could not be taken or kept (the folder refuses
    // writes, the disk is full…); empty while it works.
    const std::string& lock_failure() const { return lock_failure_; }

    // ---- configuration --------------------------------------------------------
    Config& config() { return config_; }
    const Config& config() const { return config_; }
    // Writes config.json whole, then refreshes the central currency everywhere.
    void save_config();

    // ---- rights ---------------------------------------------------------------
    // The write-lock gate, then the role check. Fails with WriteLockedError or a
    // permission error; nobody signed in passes on the command line only.
    void require(std::string_view permission);
    // The role check alone (a write that is queued rather than applied).
    void require_role(std::string_view permission);
    const std::optional<domain::User>& current_user() const { return current_user_; }
    void set_current_user(std::optional<domain::User> user);
    // One audit row under the signed-in user's name, or "système".
    void audit(std::string_view action, std::string_view detail = {});

    // ---- company identity -----------------------------------------------------
    std::string company() const;
    void set_company_identity(const std::map<std::string, std::string>& fields);

    // ---- clock ----------------------------------------------------------------
    DateTime now() const { return clock_.now(); }
    domain::Date today() const { return clock_.today(); }
    ClockInfo clock_info() const { return clock_.info(); }
    std::vector<std::string> available_timezones() const;
    void set_timezone(std::string_view name);
    void set_manual_clock(bool enabled, std::string_view datetime);

    // ---- credentials ----------------------------------------------------------
    std::string secret(std::string_view name);
    // Stores the value (an empty one removes it); false when the store refused.
    bool set_secret(std::string_view name, std::string_view value);

    // ---- currencies -----------------------------------------------------------
    // The central currency (the `currency` key, else the default country's).
    std::string currency() const;
    // Central first, then by code; the technical CDF row left out.
    std::vector<domain::Currency> currencies();
    double rate_for(std::string_view code, bool strict = false);
    // The rate checked for the currency: a number strictly between 0 and MAX_RATE,
    // exactly 1 for the central currency.
    double checked_rate(std::string_view code, double rate) const;
    double checked_rate(std::string_view code, std::string_view rate_text) const;
    void set_rate(std::string_view code, double rate);
    void add_currency(std::string_view code, std::string_view name, std::string_view symbol,
                      double rate);
    // The CDF row of a book whose central currency is not CDF and where nothing
    // is expressed in CDF: kept only because the schema's defaults name it.
    bool is_technical_currency(std::string_view code);
    // "central", "fixe", "confirme", "indicatif" or "technique".
    std::string rate_status(std::string_view code);
    // Among the codes (all listed currencies when empty), those still indicative.
    std::vector<std::string> unconfirmed_rates(std::vector<std::string> codes = {});
    // A major-unit amount in central major units (exact; the caller rounds).
    domain::Decimal to_cdf(const domain::Decimal& amount, std::string_view code);
    std::string account_display_currency(std::string_view account) const;
    void set_account_display_currency(std::string_view account, std::string_view currency);
    // Central minor units shown in another currency (ties to even); display only.
    std::int64_t convert_from_cdf(std::int64_t minor, std::string_view currency);

    // ---- country --------------------------------------------------------------
    bool country_chosen() const;
    const seed::CountryProfile& country_profile() const;
    const seed::FiscalLabels& fiscal_labels() const;
    // The named profile, or the default one for an unknown code.
    const seed::CountryProfile& profile(std::string_view code) const;
    void apply_country_starter_currencies(std::string_view code);
    void confirm_country(std::string_view code);

    // ---- entries ----------------------------------------------------------------
    std::vector<int> years();
    std::vector<domain::JournalEntry> entries(std::optional<int> year = std::nullopt);
    std::string account_name(std::string_view code);
    // Checks the right and the lock, posts through the store, records the chain.
    std::int64_t post(domain::JournalEntry& entry, bool reserved = false, bool system = false);

    // ---- companion export folder ---------------------------------------------
    std::string companion_export_dir() const;
    void set_companion_export_dir(const std::filesystem::path& path);
    void clear_companion_export_dir();

    // ---- integrity chain (opening, posting) -------------------------------------
    // Fills a missing chain, or reports a gap once; `restored` after a restore.
    void ensure_chain(bool restored = false);
    // After a posting: the book is known to carry a chain.
    void mark_chain();

    // Reopens the service on another data folder, keeping the signed-in user
    // (the writer's lock of the old folder is released, the new one's tried).
    void switch_to(const std::filesystem::path& data_dir);

    // ---- single writer ----------------------------------------------------------
    // Off until the desktop switches it on after a sign-in; off, this process
    // writes directly (the command line never takes the lock).
    //
    // On, for the signed-in user: a new sign-in token, then try_acquire_lock().
    bool enable_locking(std::string_view username);
    // Releases the lock and switches the mode off (sign-out).
    void disable_locking();
    bool locking_enabled() const { return locking_; }
    // True when the mode is off; otherwise acquire, and drain the queues at
    // once when that succeeds.
    bool try_acquire_lock();
    bool holds_lock() const { return !locking_ || held_; }
    // Nothing when the mode is off; the signed-in user when this process holds
    // the lock; else the holder of the live lock file, or nothing.
    std::optional<std::string> current_lock_holder() const;
    // The heartbeat, every lock_heartbeat_interval(): refresh and drain when
    // holding (a failed refresh means another process took over); otherwise
    // try to acquire.
    LockTick lock_tick();
    std::chrono::milliseconds lock_heartbeat_interval() const { return options_.lock_heartbeat; }
    // Removes the lock file when this process holds it.
    void release_lock();
    // The write gate of `require`: WriteLockedError when the mode is on, this
    // process does not hold the lock and no drain is running. Also called
    // directly by the few operations that must refuse before their own checks.
    void check_write_lock() const;
    // Queued writes waiting in all users' queues (0 with the mode off).
    std::int64_t pending_writes() const;

    // Posts now when this process may write; otherwise checks the role and
    // the entry itself and queues it, stamped with the book's current time.
    SubmitResult submit_entry(domain::JournalEntry& entry);
    // For the other queueable writes when holds_lock() is false: the role
    // check of the kind, then the write appended to the signed-in user's queue.
    void queue_write(std::string_view op, const nlohmann::ordered_json& data);
    // Replays every queue, only while holding the lock (else 0 and 0).
    DrainResult drain_outboxes();
    // The replay of one kind of queued write (the entry's is built in). A
    // queued write of a kind without replay stays in its queue.
    void register_replay(std::string_view op, ReplayFunction replay);
    bool has_replay(std::string_view op) const;

private:
    enum class ReplayOutcome { Applied, Failed, AlreadyDone, Requeue };
    ReplayOutcome replay_one(const ClaimedQueue& queue, const QueuedOperation& operation,
                             bool already_reviewed, std::string& error);
    // The audit trail records the replay of that queued write.
    bool replay_recorded(const QueuedOperation& operation);
    std::string queue_user() const;

    void open_book();
    void close_book() noexcept;
    void prune_starter_currencies();
    void migrate_secrets();
    void refresh_central_currency();
    std::string secret_slot_for(std::string_view name);
    // Refuses every write once the book file is lost or the folder refuses the lock.
    void check_book_writable() const;
    // The lock's own operations, with their failure kept for lock_failure().
    bool lock_attempt(bool refresh);
    std::span<const seed::CountryProfile> profiles() const;

    ServiceOptions options_;
    std::filesystem::path data_dir_;
    std::filesystem::path machine_dir_;
    Config config_;
    ServiceClock clock_;
    std::unique_ptr<data::Database> db_;
    std::unique_ptr<data::Repository> repo_;
    std::unique_ptr<SecretStore> secrets_;
    std::optional<domain::User> current_user_;

    std::optional<FileIdentity> book_identity_;
    mutable bool book_lost_ = false;
    std::string lock_failure_;
    std::unique_ptr<WriteLock> lock_;
    std::unique_ptr<Outbox> outbox_;
    bool locking_ = false;
    bool held_ = false;
    bool draining_ = false;
    std::string lock_user_;
    std::string lock_token_;
    std::map<std::string, ReplayFunction, std::less<>> replays_;
};

}  // namespace ledrino::service
