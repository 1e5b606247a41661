#pragma once
// Writes made on a workstation that does not hold the writer's lock: queued
// in the user's file under outbox/, then replayed by the lock holder through
// the ordinary operations, as their author, each in one transaction with its
// audit row. The queues and the lock themselves are the service's
// (LedrinoService: lock state, Outbox); this is what goes in and comes out.
//
// A feature with a queueable write adds one row to the table of kinds
// (queued_writes.cpp): its name in the queue files, the right its author must
// hold at replay, and its replay.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/entry.hpp"
#include "domain/permission.hpp"

namespace ledrino::service {

class LedrinoService;
struct ClaimedQueue;
struct QueuedOperation;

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

// One kind of queued write. Without a replay (a feature not built yet) its
// writes can be queued and wait in their queue, untouched.
struct QueuedWriteKind {
    std::string op;
    domain::Permission permission;  // the author's right, checked at queueing and at replay
    ReplayFunction replay;
};

// The kinds of one service: the built-in table, whose replays a caller may
// replace (a test that slows a replay down).
class QueuedWriteKinds {
public:
    QueuedWriteKinds();
    const QueuedWriteKind* find(std::string_view op) const;
    void set_replay(std::string_view op, ReplayFunction replay);

private:
    std::map<std::string, QueuedWriteKind, std::less<>> kinds_;
};

class QueuedWrites {
public:
    explicit QueuedWrites(LedrinoService& service) : service_(service) {}

    // Posts now when this process may write; otherwise checks the role and
    // the entry itself and queues it, stamped with the book's current time.
    SubmitResult submit_entry(domain::JournalEntry& entry);
    // For the other queueable writes when the service does not hold the lock:
    // the role check of the kind, then the write appended to the signed-in
    // user's queue. An unknown kind fails with "Opération inconnue : …".
    void queue_write(std::string_view op, const nlohmann::ordered_json& data);
    // Replays every queue, only while holding the lock (else 0 and 0).
    DrainResult drain_outboxes();

    // Replaces the replay of a known kind (fails for an unknown one).
    void register_replay(std::string_view op, ReplayFunction replay);
    bool has_replay(std::string_view op) const;

private:
    enum class ReplayOutcome { Applied, Failed, AlreadyDone, Requeue };
    ReplayOutcome replay_one(const ClaimedQueue& queue, const QueuedOperation& operation,
                             bool already_reviewed, std::string& error);
    // The audit trail records the replay of that queued write.
    bool replay_recorded(const QueuedOperation& operation);

    LedrinoService& service_;
};

}  // namespace ledrino::service
