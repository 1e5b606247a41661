#pragma once
// The entry store of a book: the one way movements reach the ledger (posting
// with its number and chained hash), reading entries back, deleting them, and
// the stored side of the integrity chain and the seals. Which documents own an
// entry, and what becomes of them when it goes, is data/entry_links.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/actor.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain {
class EntryBatch;
}

namespace ledrino::data {

class Database;

// --- records read back -------------------------------------------------------

struct EntryDetailLine {
    std::string account{};
    std::string label{};
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// One entry as the journal screens show it.
struct EntryDetail {
    std::int64_t id = 0;
    std::string number{};
    std::string date{};
    std::string journal{};
    std::string description{};
    std::string reference{};
    std::string created_by{};
    std::string created_at{};
    std::vector<EntryDetailLine> lines{};
};

struct EntryRecordLine {
    std::string account{};
    std::string name{};  // the account's title, empty when the account is gone
    std::string label{};
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// One entry as the reversal screens show it.
struct EntryRecord {
    std::int64_t id = 0;
    std::string number{};
    std::string date{};
    std::string journal{};
    std::string reference{};
    std::string description{};
    std::string currency{};
    std::string created_by{};
    std::string created_by_name{};
    std::string created_at{};
    std::int64_t amount = 0;  // sum of the debits
    std::vector<EntryRecordLine> lines{};
    std::optional<std::int64_t> reversal_of{};
    std::string reason{};
    std::string origin{};
    std::string reviewed_by{};
    std::string reviewed_by_name{};
    std::string reviewed_at{};
};

// An entry written by the balance imports (bilan initial, reprise, balance of one account).
struct BookOpening {
    std::int64_t id = 0;
    std::string date{};
    std::string journal{};
    std::string reference{};
    std::string number{};
};

// Lines in a foreign currency summed per (account, currency, rate), central minor units.
struct ForeignLine {
    std::string account{};
    std::string currency{};
    double rate = 1.0;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

struct ReversalRecord {
    std::int64_t id = 0;
    std::string entry_date{};
    std::string journal_code{};
    std::string description{};
    std::string reference{};
    std::string created_by{};
    std::string created_at{};
    std::int64_t reversal_of = 0;
    std::string reversal_reason{};
    std::string reviewed_by{};
    std::string reviewed_at{};
    std::string original_date{};  // empty when the reversed entry is gone
    std::string original_description{};
    std::string original_by{};
    std::int64_t amount = 0;  // sum of the reversal's debits
};

// Result of walking the chain.
struct ChainStatus {
    bool ok = true;
    std::int64_t checked = 0;               // entries verified before the break (all when ok)
    std::optional<std::int64_t> broken_at;  // id of the first entry that does not verify
};

// Where a verification of the chain done in parts stands.
struct ChainWalk {
    std::int64_t next_id = 0;  // the first entry not verified yet
    std::string expected;      // the hash the entry before it was found to have
    std::int64_t checked = 0;  // entries verified so far
    // Lines are read in the table's own order from this line id on, until the
    // walk finds them out of entry order and starts again by the entry index.
    std::int64_t next_line = 0;
    bool by_index = false;
};

enum class ChainRepair { Ok, Backfilled, Gap };
// "ok", "backfilled" or "gap".
std::string_view chain_repair_name(ChainRepair repair);

// The seal stored in a year's closure.
struct SealRecord {
    int year = 0;
    std::int64_t seal_last_id = 0;
    std::int64_t seal_entry_count = 0;
    std::optional<std::string> sealed_by{};
    std::string sealed_at{};
    std::string seal_hash{};
    std::string seal_tb_sig{};
};

// Now as ISO 8601 local date-time to the second (2025-03-01T10:20:30), from
// the device's clock.
std::string local_now_iso();

// --- the repository ------------------------------------------------------------

class Repository {
public:
    using Clock = std::function<std::string()>;

    explicit Repository(Database& db, std::string central_currency = "CDF");

    Database& conn() { return db_; }

    const std::string& central_currency() const { return central_currency_; }
    void set_central_currency(std::string code);

    // The signed-in user; absent for the command line and work before sign-in.
    const std::optional<Actor>& actor() const { return actor_; }
    void set_actor(std::optional<Actor> actor) { actor_ = std::move(actor); }

    // Author written instead of the signed-in user while another workstation's
    // queued writes are replayed.
    const std::optional<std::string>& author_override() const { return author_override_; }
    void set_author_override(std::optional<std::string> name) {
        author_override_ = std::move(name);
    }

    // Source of "now" for recording times; an empty function restores the device's clock.
    void set_clock(Clock clock);
    std::string now() const { return clock_(); }

    // ---- posting --------------------------------------------------------------

    // Checks the permission and the posting rule (domain/posting_check), then writes the entry, its
    // number, lines, chained hash and audit row in one transaction (a savepoint inside the
    // caller's). Nothing is stored when a check or a write fails. On return the
    // entry carries its id, number and resolved currency.
    std::int64_t post(domain::JournalEntry& entry,
                      domain::Permission permission = domain::Permission::Post,
                      bool reserved = false, bool system = false);

    // Posts the entries in order in one transaction (a savepoint inside the
    // caller's), all or none: the same checks as `post`, against the book's
    // reference data read once; numbers, the chain's previous hash and one
    // recording time carried in memory; statements prepared once. The first
    // refusal throws with the store's message and nothing stored. `progress`
    // (optional) is told how many entries are written, every few hundred.
    void post_batch(std::vector<domain::JournalEntry>& entries,
                    domain::Permission permission = domain::Permission::Post,
                    const std::function<void(std::size_t)>& progress = {});
    // The same for a batch held compactly: each entry becomes a value only
    // while it is written. On return the batch knows its first id.
    void post_batch(domain::EntryBatch& entries,
                    domain::Permission permission = domain::Permission::Post,
                    const std::function<void(std::size_t)>& progress = {});

    // ---- reading --------------------------------------------------------------

    // Entries of a calendar year (all without one) with their lines, by date then id.
    std::vector<domain::JournalEntry> entries(std::optional<int> year = std::nullopt);
    std::optional<domain::JournalEntry> entry(std::int64_t id);
    std::optional<EntryDetail> entry_detail(std::int64_t id);
    std::optional<EntryRecord> entry_record(std::int64_t id);
    // The user's display name, else the name itself; empty for an empty name.
    std::string display_name(std::string_view username);
    std::map<std::int64_t, std::string> entry_numbers(const std::vector<std::int64_t>& ids);
    std::vector<int> years();  // most recent first
    std::int64_t last_entry_id();
    std::int64_t entry_count(std::optional<std::int64_t> up_to = std::nullopt);
    std::map<std::string, std::int64_t> journal_counts(
        std::optional<std::int64_t> up_to = std::nullopt);
    std::int64_t entries_before(std::string_view date);
    std::vector<BookOpening> book_openings();
    std::vector<ForeignLine> foreign_lines(std::string_view as_of, std::string_view central);
    // Σ(debit − credit) per requested account up to `as_of`, without the
    // carry-forward, closing and revaluation entries; 0 for an account without lines.
    std::map<std::string, std::int64_t> book_balances(std::string_view as_of,
                                                      const std::vector<std::string>& codes);

    // ---- reversal links -------------------------------------------------------

    std::optional<std::int64_t> reversal_of_entry(std::int64_t id);
    std::map<std::int64_t, std::int64_t> reversal_links(std::optional<int> year = std::nullopt);
    std::vector<ReversalRecord> reversals(bool pending_only = false);
    bool mark_reversal_reviewed(std::int64_t id, std::string_view who, std::string_view at);

    // ---- deleting ---------------------------------------------------------------

    // Refuses a closed year unless `allow_closed`; removes lines and entry and,
    // unless `rechain` is false (a caller deleting several rebuilds once),
    // rebuilds the chain. The chain is checked before anything changes, so an
    // edit made outside the application is recorded before being overwritten.
    void delete_entry(std::int64_t id, bool allow_closed = false, bool rechain = true);
    // Several entries at once (absent ids are skipped), with one check of the
    // chain before and one rebuild after, from the lowest id removed.
    void delete_entries(const std::vector<std::int64_t>& ids, bool allow_closed = false);

    // ---- integrity chain and seals ----------------------------------------------

    // Recomputes every hash in id order. A chain already broken (an edit made
    // outside the application) is written to the audit log first.
    void rebuild_chain();
    // Fills in missing hashes only; never recomputes a stored one.
    ChainRepair ensure_chain(bool established);
    ChainStatus verify_chain(std::optional<std::int64_t> up_to = std::nullopt);
    // Verifies at most `max_entries` more entries from where `walk` stands:
    // the status once the walk reaches the end of the chain or a break,
    // nothing while entries remain.
    std::optional<ChainStatus> verify_chain_part(ChainWalk& walk, std::int64_t max_entries);
    std::string entry_chain_hash(std::int64_t id);  // empty when absent
    void seal_closure(int year, std::string_view seal, std::int64_t last_id,
                      std::int64_t entry_count, std::string_view signature,
                      std::optional<std::string_view> who, std::string_view sealed_at);
    std::optional<std::int64_t> entry_id_by_chain_hash(std::string_view hash);
    // Sealed closures, by year.
    std::vector<SealRecord> seals();
    // A seal recomputed over the same extent after a legitimate rewrite of the
    // chain: new seal and signature, same last id, count, author and time.
    void reissue_seal(int year, std::string_view seal, std::string_view signature);

    // ---- audit ----------------------------------------------------------------

    void append_audit(std::optional<std::string_view> username, std::string_view action,
                      std::string_view detail);

    // Author of a write: the override, else the signed-in user, else none.
    std::optional<std::string> author() const;

private:
    // post_batch over `total` entries, `entry(i)` giving each in turn (once,
    // in order; the value must stay in place until 255 entries later). The
    // first id written.
    std::int64_t write_batch(std::size_t total,
                             const std::function<domain::JournalEntry&(std::size_t)>& entry,
                             domain::Permission permission,
                             const std::function<void(std::size_t)>& progress);
    bool year_closed(int year);
    std::string next_entry_number(int year);
    // Walks the chain (entries with id ≤ up_to) and, when it is broken, writes
    // the audit row naming the first broken entry.
    ChainStatus audit_chain_break(std::optional<std::int64_t> up_to);
    // The lowest id deleted without a rebuild, while that deletion still stands
    // (a rolled-back deletion leaves nothing pending).
    std::optional<std::int64_t> pending_unchained();
    // Recomputes and stores the hashes from entry `from_id` on, chained from
    // the stored hash of the entry before it.
    void write_chain_from(std::int64_t from_id);

    Database& db_;
    std::string central_currency_;
    std::optional<Actor> actor_;
    std::optional<std::string> author_override_;
    Clock clock_;
    // Lowest id deleted without rebuilding the chain: the chain is legitimately
    // broken from there until the caller's rebuild.
    std::optional<std::int64_t> unchained_from_;
};

}  // namespace ledrino::data
