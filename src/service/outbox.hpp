#pragma once
// The queues of writes made on a workstation that does not hold the writer's
// lock: one file per user under `outbox/` of the data folder, one JSON object
// per line {"op", "author", "data", "id", "queued_at"}, which the holder
// replays through the ordinary operations.
//
// Files of the folder:
//   <user>.jsonl              the live queue, only ever appended to;
//   <user>.<pid>.processing   a queue taken by a drain (moved there in one step);
//   <user>.review.jsonl       what could not be applied, with an "error" text.
//
// Every line is written by one append, flushed to the disk before the writer
// goes on, so a crash never tears a line written before. Each operation
// carries a unique id, by which a drain that stopped half-way is finished
// later without applying anything twice.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/entry.hpp"
#include "service/service_clock.hpp"

namespace ledrino::service {

using QueueJson = nlohmann::ordered_json;

inline constexpr std::string_view OUTBOX_DIR = "outbox";

// The four kinds of queued writes (their rights and replays: queued_writes.cpp).
inline constexpr std::string_view OP_POST_ENTRY = "post_entry";
inline constexpr std::string_view OP_ADD_TIER = "add_tier";
inline constexpr std::string_view OP_SAVE_INVOICE = "save_invoice";
inline constexpr std::string_view OP_GUICHET = "guichet";

inline constexpr std::string_view UNREADABLE_LINE = "ligne illisible dans la file d'attente";
inline constexpr std::string_view INTERRUPTED_DRAIN = "drain interrompu — à vérifier";

// Audit actions of a drain: one row per replayed write (under the lock
// holder's name, its detail naming the author and ending with the write's id),
// and one row for the whole drain.
inline constexpr std::string_view REPLAY_AUDIT_ACTION = "opération en file d'attente appliquée";
inline constexpr std::string_view DRAIN_AUDIT_ACTION = "file d'attente appliquée";

// The file-name form of a user name: every run of characters other than
// A-Z, a-z, 0-9, "_" and "-" becomes one "_"; "user" when nothing is left.
std::string queue_name(std::string_view username);

struct QueuedOperation {
    QueueJson object;       // the line as read
    std::string op;         // empty when missing or not a text
    std::string author;     // idem
    std::string id;         // empty for a line written by something else than append
    std::string queued_at;  // UTC "AAAA-MM-JJ HH:MM:SS" of the queueing computer; may be empty
    const QueueJson& data() const;  // the "data" member, or null
};

struct ClaimedQueue {
    std::string user;  // the queue name
    std::filesystem::path processing;
    // Left by a drain that stopped half-way: some operations may be applied already.
    bool interrupted = false;
    std::vector<QueuedOperation> operations;
};

using ReviewedFailure = std::pair<QueueJson, std::string>;  // operation, error text

class Outbox {
public:
    // `clock` (empty: the system clock) stamps "queued_at".
    explicit Outbox(std::filesystem::path data_dir, DeviceClock clock = {});

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path queue_path(std::string_view username) const;
    std::filesystem::path review_path(std::string_view username) const;

    // Appends one operation to the user's live queue (author: the user unless
    // given) and returns its id. Throws FileWriteError; nothing is queued then.
    std::string append(std::string_view username, std::string_view op, const QueueJson& data,
                       std::string_view author = {});
    // An operation read from a queue goes back to the end of the live queue,
    // unchanged (same id).
    void requeue(std::string_view username, const QueueJson& object);

    // Non-blank lines of all live queues.
    std::int64_t pending_count() const;

    // First the processing files left by drains that stopped (`interrupted`),
    // then each live queue in ascending file-name order moved to its
    // processing name in one step (a queue that cannot be moved stays for the
    // next drain). Lines that are not JSON objects go to the review file at
    // once. A live queue whose every operation is of a kind `deferred` says
    // cannot be replayed yet is left where it is.
    std::vector<ClaimedQueue> claim_all(const std::function<bool(std::string_view)>& deferred = {});

    // Writes the failures to the review file, then deletes the processing file
    // (a deletion failure is ignored).
    void finish(std::string_view username, const std::filesystem::path& processing,
                const std::vector<ReviewedFailure>& failed);
    // One line of the review file: the operation plus "error".
    void review(std::string_view username, const QueueJson& object, std::string_view error);

    // What the user's review file already holds: operation ids, and the raw
    // text of unreadable lines.
    struct Reviewed {
        std::set<std::string> ids;
        std::set<std::string> raws;
    };
    Reviewed reviewed(std::string_view username) const;
    // The operation of that id waits in the user's live queue.
    bool queued(std::string_view username, std::string_view id) const;

private:
    std::filesystem::path folder_;
    DeviceClock clock_;
};

// The queue form of an entry, stamped with its recording time (the book's
// time when it was queued), and the entry read back from it (defaults:
// description, reference and currency empty, rate 1, no due date). A form
// that cannot be read back fails with a value error.
QueueJson entry_queue_form(const domain::JournalEntry& entry, std::string_view created_at);
domain::JournalEntry entry_from_queue(const QueueJson& data);

}  // namespace ledrino::service
