/*
 * Gathers class 6 and 7 sums into one result per cost centre, with untagged sums kept apart.
 * Results are collected by id, then put in code order for the report. Additions that leave the
 * 64-bit range throw.
 */
#include "reports/cost_center_report.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "domain/errors.hpp"

namespace ledrino::reports {

namespace {

void add_to(std::int64_t& total, std::int64_t amount) {
    if (__builtin_add_overflow(total, amount, &total))
        throw domain::ConversionError("Montant trop grand pour être additionné.");
}

}  // namespace

CostCenterReport analytique_from_rows(const std::vector<data::CostCenterSums>& sums,
                                      const std::vector<domain::CostCenter>& centers) {
    std::map<std::int64_t, const domain::CostCenter*> by_id;
    for (const domain::CostCenter& center : centers)
        if (center.id) by_id[*center.id] = &center;

    CostCenterReport report;
    std::map<std::int64_t, domain::CostCenterResult> tagged;
    for (const data::CostCenterSums& row : sums) {
        domain::CostCenterResult* result = nullptr;
        if (!row.cc_id) {
            if (!report.unallocated)
                report.unallocated = domain::CostCenterResult{
                    std::nullopt, domain::UNALLOCATED_CODE, domain::UNALLOCATED_NAME, 0, 0};
            result = &*report.unallocated;
        } else {
            // The first row of a tag creates its result and fills in the code and name; later rows
            // only add to it. Tag 12 without a known centre gets the code "12".
            auto [it, fresh] = tagged.try_emplace(*row.cc_id);
            if (fresh) {
                it->second.cc_id = row.cc_id;
                const auto center = by_id.find(*row.cc_id);
                it->second.code =
                    center != by_id.end() ? center->second->code : std::to_string(*row.cc_id);
                if (center != by_id.end()) it->second.name = center->second->name;
            }
            result = &it->second;
        }
        if (row.account_class == '6') {
            add_to(result->charges, row.debit);
            add_to(result->charges, -row.credit);
        } else {
            // Anything but class 6 lands here, so the sums must hold only classes 6 and 7.
            add_to(result->produits, row.credit);
            add_to(result->produits, -row.debit);
        }
    }
    // The map yields ids in ascending order, and the stable sort keeps that order between equal
    // codes.
    for (auto& [id, result] : tagged) report.centers.push_back(std::move(result));
    std::stable_sort(report.centers.begin(), report.centers.end(),
                     [](const auto& a, const auto& b) { return a.code < b.code; });
    return report;
}

}  // namespace ledrino::reports
