/*
 * Seals a closed year by hashing the year, the chain hash at the last entry and a signature of the
 * trial balance, then recomputes that hash later to see whether the book still matches. Sealing
 * and checking must derive the signature the same way, so both go through `year_tb_signature`. One
 * walk of the chain can serve several seals, which `check_seal` accepts as an argument. For a
 * deliberate rewrite, `holding_seals` runs before it and `reissue_disturbed_seals` after the chain
 * is rebuilt. `IntegrityChecks` adds the kept sums, and writes its findings when the process holds
 * the lock and the book file is present.
 */
#include "service/integrity.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "data/closure_store.hpp"
#include "data/kept_sums_store.hpp"
#include "data/sqlite.hpp"
#include "domain/integrity.hpp"
#include "reports/ledger_reports.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {
namespace {

std::optional<data::SealRecord> find_seal(data::Repository& repo, int year) {
    for (auto& seal : repo.seals())
        if (seal.year == year) return seal;
    return std::nullopt;
}

// The seal recomputed over a stored extent with the book as it stands now.
std::pair<std::string, std::string> recompute_seal(LedrinoService& service,
                                                   const data::SealRecord& seal) {
    // The balance is read live while the chain hash is taken at the seal's stored last entry.
    // Later postings to other years therefore leave the result alone, but a posting into the
    // sealed year changes the signature.
    const std::string signature = year_tb_signature(service, seal.year);
    const std::string chain_at_seal = service.repo().entry_chain_hash(seal.seal_last_id);
    return {domain::seal_hash(seal.year, chain_at_seal, signature), signature};
}

}  // namespace

std::string year_tb_signature(LedrinoService& service, int year) {
    const auto balance = reports::trial_balance(service.db(), reports::Scope(year));
    std::vector<domain::BalanceRow> rows;
    rows.reserve(balance.rows.size());
    // Each account comes down to one signed figure, debit balance less credit balance: a credit
    // balance of 500 is signed as -500.
    for (const auto& row : balance.rows)
        rows.push_back({row.code, row.solde_debiteur() - row.solde_crediteur()});
    return domain::tb_signature(std::move(rows));
}

std::string seal_year(LedrinoService& service, int year, std::optional<std::string> known) {
    auto& repo = service.repo();
    // The seal's extent is fixed here: `last_id` is stored with the seal, and later checks
    // recompute up to that entry whatever has been posted since.
    const std::int64_t last_id = repo.last_entry_id();
    const std::string chain_at_seal = last_id > 0 ? repo.entry_chain_hash(last_id) : std::string();
    const std::string signature = known ? std::move(*known) : year_tb_signature(service, year);
    const std::string seal = domain::seal_hash(year, chain_at_seal, signature);
    std::optional<std::string_view> who;
    if (service.current_user()) who = service.current_user()->username;
    repo.seal_closure(year, seal, last_id, repo.entry_count(), signature, who, service.now().iso());
    // The audit row is written for a signed-in user; without one the seal is stored with no
    // author. The row shows the first 16 characters of the seal.
    if (service.current_user())
        service.audit("sceau d'inaltérabilité",
                      fmt::format("exercice {} · {}…", year, seal.substr(0, 16)));
    return seal;
}

namespace {

// A seal checked against the chain; `whole_chain`, when given, is a walk of
// the whole chain already made, which answers for every extent within it.
ClosureCheck check_seal(LedrinoService& service, const data::SealRecord* seal, int year,
                        const data::ChainStatus* whole_chain) {
    ClosureCheck check;
    if (!seal) {
        // Without a seal there is nothing to compare, so just `closed` is filled in and the other
        // fields keep their defaults.
        check.closed = data::ClosureStore(service.db()).closed(year);
        return check;
    }
    check.closed = check.sealed = true;
    data::ChainStatus chain;
    // With a seal ending at entry 120, a break at 121 leaves its extent sound, while a break at
    // 120 or earlier falls within it.
    if (whole_chain) {
        // The walk up to the seal's last entry is the start of the whole walk.
        chain.ok = !whole_chain->broken_at || *whole_chain->broken_at > seal->seal_last_id;
        if (!chain.ok) chain.broken_at = whole_chain->broken_at;
    } else {
        chain = service.repo().verify_chain(seal->seal_last_id);
    }
    const auto [recomputed, signature] = recompute_seal(service, *seal);
    check.chain_ok = chain.ok;
    check.chain_broken_at = chain.broken_at;
    check.tb_match = signature == seal->seal_tb_sig;
    // The walk is needed beside the hash comparison: the seal takes in a single chain hash, the
    // one at its last entry, so an altered earlier entry shows up in the walk and not necessarily
    // in that hash.
    check.ok = chain.ok && check.tb_match && recomputed == seal->seal_hash;
    check.seal = seal->seal_hash;
    check.sealed_at = seal->sealed_at;
    check.sealed_by = seal->sealed_by;
    check.entry_count = seal->seal_entry_count;
    return check;
}

}  // namespace

ClosureCheck verify_closure(LedrinoService& service, int year) {
    const auto seal = find_seal(service.repo(), year);
    return check_seal(service, seal ? &*seal : nullptr, year, nullptr);
}

IntegrityOverview integrity_overview(LedrinoService& service) {
    // One walk of the chain answers for the chain and for every seal.
    IntegrityOverview overview{.chain = service.repo().verify_chain(), .seals = {}};
    for (const auto& seal : service.repo().seals())
        overview.seals.push_back(
            {seal.year, check_seal(service, &seal, seal.year, &overview.chain)});
    return overview;
}

std::vector<int> rechain_and_reseal(LedrinoService& service) {
    auto& repo = service.repo();
    data::Transaction tx(service.db());
    // The chain must be rebuilt before the loop, because `recompute_seal` reads its hashes. One
    // transaction covers both, so new hashes are not committed beside seals made from the old
    // ones.
    repo.rebuild_chain();
    std::vector<int> years;
    for (const auto& seal : repo.seals()) {
        const auto [recomputed, signature] = recompute_seal(service, seal);
        repo.reissue_seal(seal.year, recomputed, signature);
        years.push_back(seal.year);
    }
    tx.commit();
    return years;
}

// Each seal is checked over its own extent: a break at entry 500 does not exclude a seal that ends
// at 300. Call this before the rewrite, since afterwards the old hashes no longer match.
std::vector<data::SealRecord> holding_seals(LedrinoService& service) {
    std::vector<data::SealRecord> out;
    for (const auto& seal : service.repo().seals())
        if (verify_closure(service, seal.year).ok) out.push_back(seal);
    return out;
}

void reissue_disturbed_seals(LedrinoService& service, const std::vector<data::SealRecord>& held,
                             std::string_view cause) {
    auto& repo = service.repo();
    for (const auto& seal : held) {
        const auto [recomputed, signature] = recompute_seal(service, seal);
        // `held` still carries the hashes from before the rewrite, so equality means the rewrite
        // did not reach this seal; it is left as issued, with no audit row.
        if (recomputed == seal.seal_hash) continue;
        repo.reissue_seal(seal.year, recomputed, signature);
        service.audit("sceau d'inaltérabilité",
                      fmt::format("exercice {} · ré-émis après {} · {}…", seal.year, cause,
                                  recomputed.substr(0, 16)));
    }
}

// An unsealed year that was asked for does not fail the report: `check_all` adds its record to
// `seals` only when it is sealed.
bool IntegrityReport::ok() const {
    if (!chain.ok || !sums.ok) return false;
    for (const auto& seal : seals)
        if (!seal.check.ok) return false;
    return true;
}

data::ChainStatus IntegrityChecks::verify_ledger_integrity() {
    data::ChainStatus status = service_.repo().verify_chain();
    // Entries go on being posted onto a broken chain (each chained from the
    // stored hash before it), so the break stays where it is; what was found
    // is kept in the audit log, once per broken entry.
    if (status.broken_at && service_.holds_lock() && !service_.book_file_lost())
        service_.report_chain_break(*status.broken_at);
    return status;
}

std::optional<data::ChainStatus> IntegrityChecks::verify_ledger_integrity_part(
    data::ChainWalk& walk, std::int64_t max_entries) {
    const std::optional<data::ChainStatus> part =
        service_.repo().verify_chain_part(walk, max_entries);
    // No value means entries remain to be walked, and a sound result is final. A break goes on to
    // the whole walk, whose answer replaces it even when that walk finds the chain sound.
    if (!part || part->ok) return part;
    return verify_ledger_integrity();
}

ClosureCheck IntegrityChecks::verify_closure(int year) {
    return service::verify_closure(service_, year);
}

IntegrityOverview IntegrityChecks::integrity_overview() {
    return service::integrity_overview(service_);
}

KeptSumsCheck IntegrityChecks::check_kept_sums() {
    KeptSumsCheck check;
    data::KeptSumsStore store(service_.db());
    try {
        // One read transaction gives the three queries the same state of the book; otherwise a
        // posting between them could look like a difference.
        data::Transaction read(service_.db(), data::TransactionMode::Deferred);
        check.differences = store.differences();
        check.period_differences = store.period_differences();
        check.orphans = store.orphan_lines();
        read.commit();
    } catch (const data::DatabaseError& e) {
        // A failure to read is returned as a failed check instead of thrown, so `check_all` can
        // still go on to the seals.
        check.ok = false;
        check.unreadable = e.what();
        return check;
    }
    // Settled before the rebuild and not revised after it: sums that were repaired still report
    // `ok` false, with `rebuilt` true.
    check.ok =
        check.differences.empty() && check.period_differences.empty() && check.orphans.count == 0;
    if ((check.differences.empty() && check.period_differences.empty()) || !service_.holds_lock() ||
        service_.book_file_lost())
        return check;
    std::vector<std::string> codes;
    for (const auto& difference : check.differences) codes.push_back(difference.account_code);
    std::vector<std::string> months;
    // Compares with the last month kept, so the repeated rows of a month collapse into one when
    // they follow each other.
    for (const auto& difference : check.period_differences)
        if (months.empty() || months.back() != difference.month) months.push_back(difference.month);
    try {
        // The rebuild and its audit rows commit together, and `rebuilt` is set after the commit,
        // so it does not announce a repair that failed.
        data::Transaction tx(service_.db());
        store.rebuild();
        if (!codes.empty())
            service_.audit("intégrité : sommes par compte recalculées",
                           fmt::format("{} compte(s) en écart avec les lignes : {}", codes.size(),
                                       fmt::join(codes, ", ")));
        if (!months.empty())
            service_.audit(
                "intégrité : sommes par mois recalculées",
                fmt::format("mois en écart avec les lignes : {}", fmt::join(months, ", ")));
        tx.commit();
        check.rebuilt = true;
    } catch (const data::DatabaseError&) {
        // Read-only folder, full disk: the difference is reported all the same.
    }
    return check;
}

IntegrityReport IntegrityChecks::check_all(std::optional<int> year) {
    IntegrityReport report;
    report.chain = verify_ledger_integrity();
    report.sums = check_kept_sums();
    report.year = year;
    // The walk just made answers for the seals too.
    const auto seals = service_.repo().seals();
    if (year) {
        const auto seal = std::find_if(seals.begin(), seals.end(),
                                       [&](const data::SealRecord& s) { return s.year == *year; });
        // A null seal stands for a year that was not sealed; `check_seal` then reports whether it
        // is closed.
        report.year_check =
            check_seal(service_, seal == seals.end() ? nullptr : &*seal, *year, &report.chain);
        if (report.year_check.sealed) report.seals.push_back({*year, report.year_check});
    } else {
        for (const auto& seal : seals)
            report.seals.push_back(
                {seal.year, check_seal(service_, &seal, seal.year, &report.chain)});
    }
    return report;
}

}  // namespace ledrino::service
