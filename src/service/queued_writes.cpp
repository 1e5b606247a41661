#include "service/queued_writes.hpp"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "data/audit_search.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/tiers.hpp"
#include "service/till.hpp"

namespace ledrino::service {
namespace {

std::string replay_entry(LedrinoService& service, const QueueJson& data) {
    domain::JournalEntry entry = entry_from_queue(data);
    service.post(entry);
    return fmt::format("écriture {}", entry.number);
}

// The kinds of queued writes, one row each: the name in the queue files, the
// right the author must hold, the replay.
std::vector<QueuedWriteKind> builtin_kinds() {
    return {
        {std::string(OP_POST_ENTRY), domain::Permission::Post, replay_entry},
        {std::string(OP_ADD_TIER), domain::Permission::Post, replay_add_tier},
        {std::string(OP_SAVE_INVOICE), domain::Permission::Post, replay_save_invoice},
        {std::string(OP_GUICHET), domain::Permission::Guichet, replay_guichet},
    };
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

}  // namespace

// ---------------------------------------------------------------------------
// The kinds

QueuedWriteKinds::QueuedWriteKinds() {
    for (QueuedWriteKind& kind : builtin_kinds()) {
        std::string op = kind.op;
        kinds_.emplace(std::move(op), std::move(kind));
    }
}

const QueuedWriteKind* QueuedWriteKinds::find(std::string_view op) const {
    const auto it = kinds_.find(op);
    return it == kinds_.end() ? nullptr : &it->second;
}

void QueuedWriteKinds::set_replay(std::string_view op, ReplayFunction replay) {
    const auto it = kinds_.find(op);
    if (it == kinds_.end()) throw domain::ValueError(fmt::format("Opération inconnue : {}", op));
    it->second.replay = std::move(replay);
}

void QueuedWrites::register_replay(std::string_view op, ReplayFunction replay) {
    service_.queued_kinds_->set_replay(op, std::move(replay));
}

bool QueuedWrites::has_replay(std::string_view op) const {
    const QueuedWriteKind* kind = service_.queued_kinds_->find(op);
    return kind && kind->replay;
}

// ---------------------------------------------------------------------------
// Queueing

SubmitResult QueuedWrites::submit_entry(domain::JournalEntry& entry) {
    if (service_.holds_lock())
        return SubmitResult{.status = SubmitStatus::Posted, .entry_id = service_.post(entry)};
    service_.check_book_writable();
    service_.require_role(domain::Permission::Post);
    // The user hears of a malformed entry now rather than from the review file.
    entry.validate();
    service_.outbox_->append(service_.queue_user(), OP_POST_ENTRY,
                             entry_queue_form(entry, service_.now().iso()));
    return SubmitResult{.status = SubmitStatus::Queued, .entry_id = std::nullopt};
}

void QueuedWrites::queue_write(std::string_view op, const QueueJson& data) {
    const QueuedWriteKind* kind = service_.queued_kinds_->find(op);
    if (!kind) throw domain::ValueError(fmt::format("Opération inconnue : {}", op));
    service_.check_book_writable();
    service_.require_role(kind->permission);
    service_.outbox_->append(service_.queue_user(), op, data);
}

// ---------------------------------------------------------------------------
// Replaying

bool QueuedWrites::replay_recorded(const QueuedOperation& operation) {
    return !operation.id.empty() &&
           data::audit_row_exists(service_.db(), REPLAY_AUDIT_ACTION, replay_tag(operation.id),
                                  replay_search_start(operation.queued_at));
}

DrainResult QueuedWrites::drain_outboxes() {
    DrainResult result;
    LedrinoService& s = service_;
    if (!s.locking_ || !s.held_ || s.draining_ || !s.outbox_) return result;
    // The write gate lets the replays through while the drain runs.
    s.draining_ = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{s.draining_};

    // Kinds whose replay is not built yet stay in their queues.
    const auto deferred = [this](std::string_view op) {
        return service_.queued_kinds_->find(op) && !has_replay(op);
    };
    for (const ClaimedQueue& queue : s.outbox_->claim_all(deferred)) {
        Outbox::Reviewed reviewed;
        if (queue.interrupted) reviewed = s.outbox_->reviewed(queue.user);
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
                    s.outbox_->requeue(queue.user, operation.object);
                    break;
                case ReplayOutcome::AlreadyDone:
                    break;
            }
        }
        s.outbox_->finish(queue.user, queue.processing, failed);
    }

    if (result.applied > 0 || result.failed > 0) {
        s.audit(DRAIN_AUDIT_ACTION,
                result.failed == 0
                    ? fmt::format("{} opération(s)", result.applied)
                    : fmt::format("{} opération(s), {} refusée(s) ou en échec — voir "
                                  "outbox/*.review.jsonl",
                                  result.applied, result.failed));
    }
    return result;
}

QueuedWrites::ReplayOutcome QueuedWrites::replay_one(const ClaimedQueue& queue,
                                                     const QueuedOperation& operation,
                                                     bool already_reviewed, std::string& error) {
    if (queue.interrupted) {
        // A drain stopped half-way through this queue: finish it without
        // applying anything twice, by the ids the replays left behind.
        if (operation.id.empty()) {
            error = std::string(INTERRUPTED_DRAIN);
            return ReplayOutcome::Failed;
        }
        if (already_reviewed || service_.outbox_->queued(queue.user, operation.id) ||
            replay_recorded(operation))
            return ReplayOutcome::AlreadyDone;
    }
    const QueuedWriteKind* kind = service_.queued_kinds_->find(operation.op);
    if (!kind) {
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
    const std::optional<data::StoredUser> author =
        data::UserStore(service_.db()).get_user(operation.author);
    if (!author || !author->user.active) {
        error = fmt::format("Auteur « {} » inconnu ou désactivé : opération non appliquée.",
                            operation.author);
        return ReplayOutcome::Failed;
    }
    if (!author->user.can(kind->permission)) {
        error = fmt::format("« {} » n'a pas le droit « {} » : opération non appliquée.",
                            operation.author, domain::permission_key(kind->permission));
        return ReplayOutcome::Failed;
    }
    if (!kind->replay) return ReplayOutcome::Requeue;

    try {
        data::Transaction tx(service_.db());
        // Checked inside the writing transaction, so that no other drainer can
        // apply it between the check and the write.
        if (replay_recorded(operation)) return ReplayOutcome::AlreadyDone;
        std::string written;
        {
            const ReplayIdentity as_author(service_, author->user);
            written = kind->replay(service_, operation.data());
        }
        // The holder's row names the author and, by its id, the queued write:
        // it is also the mark that this write is done.
        std::string detail =
            fmt::format("{} · auteur {} · {}", operation.op, operation.author, written);
        if (!operation.id.empty()) detail += replay_tag(operation.id);
        service_.audit(REPLAY_AUDIT_ACTION, detail);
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
