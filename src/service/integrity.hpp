#pragma once
// The service's side of tamper evidence: sealing a closed year, checking a
// seal again, the book's integrity overview, and the rewrites of the chain
// that are legitimate (deletion, chart migration), after which the seals that
// held are issued again over the same extent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/repository.hpp"
#include "domain/integrity.hpp"

namespace ledrino::service {

class LedrinoService;

// Signature of the year's trial balance (all its entries, closing included).
std::string year_tb_signature(LedrinoService& service, int year);

// Seals the year's closure with the chain as it stands; returns the seal.
std::string seal_year(LedrinoService& service, int year);

using domain::ClosureCheck;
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

// The seals that verify now. Taken before a legitimate rewrite (a deletion):
// only these are issued again after it, a seal that no longer verified stays
// as evidence.
std::vector<data::SealRecord> holding_seals(LedrinoService& service);
// Issues again, over the same extent, each of `held` that the rewrite
// disturbed, with an audit row "ré-émis après {cause}".
void reissue_disturbed_seals(LedrinoService& service, const std::vector<data::SealRecord>& held,
                             std::string_view cause);

}  // namespace ledrino::service
