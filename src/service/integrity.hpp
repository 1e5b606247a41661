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

#include "data/kept_sums_store.hpp"
#include "data/repository.hpp"
#include "domain/integrity.hpp"

namespace ledrino::service {

class LedrinoService;

// Signature of the year's trial balance (all its entries, closing included).
std::string year_tb_signature(LedrinoService& service, int year);

// Seals the year's closure with the chain as it stands; returns the seal.
// `signature` is the year's trial-balance signature when the caller already
// knows it (the closing has just read that balance); it is read otherwise.
std::string seal_year(LedrinoService& service, int year,
                      std::optional<std::string> signature = std::nullopt);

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

// What the book's kept per-account sums and its lines say of each other.
struct KeptSumsCheck {
    bool ok = true;
    std::vector<data::KeptSumDifference> differences;           // as found, before any rebuild
    std::vector<data::PeriodSumDifference> period_differences;  // sums per month, likewise
    data::OrphanLines orphans;                                  // lines of no entry: a failure
    bool rebuilt = false;    // the sums were recomputed from the lines (audited)
    std::string unreadable;  // the sums could not be computed (the engine's reason)
};

// Everything `integrite` checks, in one record.
struct IntegrityReport {
    data::ChainStatus chain;
    KeptSumsCheck sums;
    std::vector<YearSealCheck> seals;  // the sealed years (or the one asked for)
    std::optional<int> year;           // the year asked for, if any
    ClosureCheck year_check;           // that year's record (closed / sealed or not)
    bool ok() const;
};

// The checks of the book's integrity, for the command line and the screens.
class IntegrityChecks {
public:
    explicit IntegrityChecks(LedrinoService& service) : service_(service) {}

    // The chain from the first entry to the last (an amount stored as a
    // non-integer breaks it at its entry). A break is written to the audit
    // log ("intégrité : chaîne rompue") once per broken entry, when this
    // process may write.
    data::ChainStatus verify_ledger_integrity();
    // The same verification in parts of at most `max_entries` entries, for a
    // window that stays responsive on a large book: nothing while entries
    // remain. A break found is confirmed by the whole verification (the book
    // may have changed between two parts), which also audits it.
    std::optional<data::ChainStatus> verify_ledger_integrity_part(data::ChainWalk& walk,
                                                                  std::int64_t max_entries);
    ClosureCheck verify_closure(int year);
    IntegrityOverview integrity_overview();
    // Compares the kept sums with the lines; when they differ and this
    // process may write, recomputes them and writes the audit row
    // "intégrité : sommes par compte recalculées". Orphan lines stay a failure.
    KeptSumsCheck check_kept_sums();
    // Chain, kept sums, and the seals (of `year` only, when given).
    IntegrityReport check_all(std::optional<int> year = std::nullopt);

private:
    LedrinoService& service_;
};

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
