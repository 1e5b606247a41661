/*
 * Keeps the cost centres, tags entries with them and computes the result per tag. Each change asks
 * for its right first, then opens a transaction in which the refusals are thrown, the row is
 * written and the audit line added, with the commit last. A refusal therefore leaves before
 * anything is committed. The two lookups and the report ask for no right here.
 */
#include "service/cost_centers.hpp"

#include <fmt/format.h>

#include "data/cost_center_store.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace {

using domain::ValueError;

}  // namespace

std::vector<domain::CostCenter> CostCenters::cost_centers() {
    return data::CostCenterStore(service_.db()).list();
}

domain::CostCenter CostCenters::add_cost_center(std::string_view code, std::string_view name) {
    service_.require(domain::Permission::Post);
    domain::CostCenter center = domain::cost_center_input(code, name);
    data::Transaction tx(service_.db());
    data::CostCenterStore store(service_.db());
    // Compares the code as cost_center_input returned it, not as typed, so it matches the form
    // that is stored.
    if (store.code_exists(center.code))
        throw ValueError(domain::duplicate_cost_center(center.code));
    center.id = store.insert(center);
    service_.audit("centre de coût", fmt::format("{} « {} »", center.code, center.name));
    tx.commit();
    return center;
}

void CostCenters::delete_cost_center(std::int64_t id) {
    service_.require(domain::Permission::Delete);
    data::Transaction tx(service_.db());
    data::CostCenterStore store(service_.db());
    // Read before the removal: the audit line below still needs the code and name once the row is
    // gone.
    const std::optional<domain::CostCenter> center = store.find(id);
    if (!center) throw ValueError(domain::unknown_cost_center(id));
    if (store.in_use(id)) throw ValueError(domain::COST_CENTER_IN_USE);
    store.remove(id);
    service_.audit("suppression centre de coût",
                   fmt::format("{} « {} »", center->code, center->name));
    tx.commit();
}

std::optional<std::int64_t> CostCenters::find_entry(std::string_view number_or_id) {
    return data::CostCenterStore(service_.db()).find_entry(domain::trim_view(number_or_id));
}

void CostCenters::set_entry_cost_center(std::int64_t entry_id, std::optional<std::int64_t> id) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::CostCenterStore store(service_.db());
    // Stays empty when the tag is cleared, and the audit line then ends in "aucun", as in
    // "écriture n°42 → aucun".
    std::optional<domain::CostCenter> center;
    if (id) {
        center = store.find(*id);
        if (!center) throw ValueError(domain::unknown_cost_center(*id));
    }
    // A false result means no such entry, and the throw skips both audit and commit.
    if (!store.set_entry_tag(entry_id, id)) throw ValueError(domain::entry_not_found(entry_id));
    service_.audit("centre de coût écriture",
                   fmt::format("écriture n°{} → {}", entry_id, center ? center->code : "aucun"));
    tx.commit();
}

reports::CostCenterReport CostCenters::analytique(const reports::Scope& scope) {
    data::Database& db = service_.db();
    // Holds both reads, the sums and then the list of centres, to one state of the database. It
    // writes nothing, so no commit follows.
    data::Transaction tx(db, data::TransactionMode::Deferred);
    const auto sums =
        data::cost_center_sums(db, reports::scope_filter(scope, {.pre_closing = true}));
    return reports::analytique_from_rows(sums, data::CostCenterStore(db).list());
}

}  // namespace ledrino::service
