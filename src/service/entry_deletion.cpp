/*
 * Deletes one entry inside a single transaction: the right is checked first, an entry owned by a
 * document is refused, and the links, the audit line and the seals are then brought up to date
 * before the commit.
 */
#include "service/entry_deletion.hpp"

#include <fmt/format.h>

#include "data/entry_links.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

void EntryDeletion::delete_entry(std::int64_t id) {
    service_.require(domain::Permission::Delete);
    data::Repository& repo = service_.repo();
    data::Database& db = service_.db();

    data::Transaction tx(db);
    // Must be read before the deletion: afterwards, seals that held could no longer be told from
    // those already broken, and only the former may be issued again.
    const std::vector<data::SealRecord> held = holding_seals(service_);
    if (auto owner = data::entry_owner(db, id)) {
        // An owner phrase that says what to do instead ("— annulez d'abord …")
        // stands alone; otherwise the document itself is to be cancelled.
        if (owner->find(" — ") != std::string::npos)
            throw domain::ValueError(fmt::format("Cette écriture est liée {}.", *owner));
        throw domain::ValueError(fmt::format(
            "Cette écriture est liée {} : annulez ce document (avoir, annulation du reçu, etc.) "
            "plutôt que de supprimer l'écriture.",
            *owner));
    }
    data::release_entry_documents(db, id);
    repo.delete_entry(id);
    repo.append_audit(repo.author(), "suppression écriture", fmt::format("n°{}", id));
    reissue_disturbed_seals(service_, held, fmt::format("suppression de l'écriture n°{}", id));
    tx.commit();
}

}  // namespace ledrino::service
