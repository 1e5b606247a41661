#pragma once
// The service's side of tamper evidence: sealing a closed year, checking a
// seal again, the book's integrity overview, and the rewrites of the chain
// that are legitimate (deletion, chart migration), after which the seals that
// held are issued again over the same extent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/repository.hpp"

namespace ledrino::service {

class LedrinoService;

// Signature of the year's trial balance (all its entries, closing included).
std::string year_tb_signature(LedrinoService& service, int year);

// Seals the year's closure with the chain as it stands; returns the seal.
std::string seal_year(LedrinoService& service, int year);

struct ClosureCheck {
    bool closed = false;
    bool sealed = false;
    bool ok = false;
    std::string seal;
    std::string sealed_at;
    std::optional<std::string> sealed_by;
    std::int64_t entry_count = 0;
    bool chain_ok = false;
    std::optional<std::int64_t> chain_broken_at;
    bool tb_match = false;
};
ClosureCheck verify_closure(LedrinoService& service, int year);

struct YearSealCheck {
    int year = 0;
    ClosureCheck check;
};
struct IntegrityOverview {
    data::ChainStatus chain;
    std::vector<YearSealCheck> seals;
};
IntegrityOverview integrity_overview(LedrinoService& service);

// After a rewrite of past entries that the application made on purpose (the
// chart migration): rebuilds the chain and re-issues every seal over its extent.
std::vector<int> rechain_and_reseal(LedrinoService& service);

// Deletes an entry at a user's request (right "delete"): owner and closed-year
// refusals, deletion, chain rebuilt, documents detached; the seals that held
// before and that the deletion disturbed are issued again over the same extent,
// each with an audit row. One transaction.
void delete_entry(LedrinoService& service, std::int64_t id);

}  // namespace ledrino::service
