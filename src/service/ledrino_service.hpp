#pragma once
// The facade both front ends talk to. One instance owns one open book: the data
// folder, its database connection and repository, its configuration, the
// signed-in user, the service clock, the writer's lock and the queues. Every
// other operation lives in a class of its own over the service (UserAccounts,
// Currencies, CountrySetup, QueuedWrites, …); this class holds what they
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
#include <typeindex>
#include <vector>

#include "domain/date.hpp"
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
}  // namespace ledrino::seed

namespace ledrino::service {

class SecretStore;
class WriteLock;
class Outbox;
class QueuedWrites;
class QueuedWriteKinds;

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
    // The mount table (as /proc/mounts) used to tell whether the data folder is
    // on a network share; absent: the computer's own.
    std::optional<std::string> mount_table;
};

// What one heartbeat of the writer's lock found and did.
struct LockTick {
    bool holds = true;                  // this process may write
    std::optional<std::string> holder;  // who holds the lock, when someone does
    int applied = 0;                    // queued writes replayed in this tick
};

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
    const ServiceOptions& options() const { return options_; }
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
    // Rows changed through the book's connection since it opened: what the
    // screens compare to know whether anything changed.
    std::int64_t book_changes() const;

    // ---- configuration --------------------------------------------------------
    Config& config() { return config_; }
    const Config& config() const { return config_; }
    // Writes config.json whole, then refreshes the central currency everywhere.
    void save_config();
    // What the opening of the book repaired or refused and the user must be
    // told once (settings reset, an unsafe machine folder). The command line
    // also prints each one on the error output as it happens.
    const std::vector<std::string>& notices() const { return notices_; }
    // Adds a notice (and prints it at once on the command line): for what went
    // wrong beside an operation that itself succeeded.
    void notify(std::string message);

    // ---- rights ---------------------------------------------------------------
    // The write-lock gate, then the role check. Fails with WriteLockedError or a
    // permission error; nobody signed in passes on the command line only.
    void require(domain::Permission permission);
    // The role check alone (a write that is queued rather than applied).
    void require_role(domain::Permission permission);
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

    // ---- currency and country ----------------------------------------------
    // The central currency (the `currency` key, else the default country's);
    // the rest of the currencies is Currencies' (service/currencies.hpp), the
    // country's choice CountrySetup's (service/country_setup.hpp).
    std::string currency() const;
    // The country profiles this book may choose from.
    std::span<const seed::CountryProfile> country_profiles() const;
    // The named profile, or the default one for an unknown code.
    const seed::CountryProfile& profile(std::string_view code) const;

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
    // Writes the audit row of a chain broken at entry `id`, once per broken
    // entry; a book that cannot be written now is told at a later check.
    void report_chain_break(std::int64_t id);

    // Reopens the service on another data folder, keeping the signed-in user
    // (the writer's lock of the old folder is released, the new one's tried).
    void switch_to(const std::filesystem::path& data_dir);
    // Reopens the same book after its content was replaced by a restore: the
    // chain is checked as for a restored file, and the signed-in user is looked
    // up again in it (signed out when absent or inactive there).
    void reload_after_restore();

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
    // Queued writes waiting in all users' queues (0 with the mode off). What
    // goes into the queues and how they are replayed: QueuedWrites.
    std::int64_t pending_writes() const;

    // ---- what a feature keeps while the book is open -----------------------------
    // One object of each type, made on first use and dropped whenever a book is
    // opened (caches, what the opening found and must show).
    template <class State>
    State& feature_state() {
        std::shared_ptr<void>& slot = feature_states_[std::type_index(typeid(State))];
        if (!slot) slot = std::make_shared<State>();
        return *static_cast<State*>(slot.get());
    }

private:
    // The queues, the drain's running mark and the kinds of queued writes.
    friend class QueuedWrites;
    std::string queue_user() const;

    void open_book(bool restored = false);
    void close_book() noexcept;
    void migrate_secrets();
    void reset_broken_config();
    void refresh_central_currency();
    std::string secret_slot_for(std::string_view name);
    // Refuses every write once the book file is lost or the folder refuses the lock.
    void check_book_writable() const;
    // The lock's own operations, with their failure kept for lock_failure().
    bool lock_attempt(bool refresh);

    ServiceOptions options_;
    std::filesystem::path data_dir_;
    std::filesystem::path machine_dir_;
    Config config_;
    std::vector<std::string> notices_;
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
    std::unique_ptr<QueuedWriteKinds> queued_kinds_;
    std::map<std::type_index, std::shared_ptr<void>> feature_states_;
};

}  // namespace ledrino::service
