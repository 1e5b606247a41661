#pragma once
// The reports of third parties, computed from the rows of data/tier_store:
// the statement of account with its running balance, the due-date schedule
// with settlements applied oldest first, its buckets, the overdue customers,
// and the aged balance of one account. Amounts are minor units.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/tier_store.hpp"
#include "domain/date.hpp"
#include "domain/tier.hpp"

namespace ledrino::reports {

struct ReleveLine {
    std::string entry_date;
    std::string journal_code;
    std::string reference;
    std::string description;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string lettre;
    std::int64_t running = 0;  // balance after this line, debit-positive
};

struct Releve {
    std::string code;
    std::int64_t opening = 0;  // brought forward, debit-positive
    std::vector<ReleveLine> lines;

    std::int64_t total_debit() const;
    std::int64_t total_credit() const;
    std::int64_t closing() const { return opening + total_debit() - total_credit(); }
};

Releve releve_from_rows(std::string_view code, std::int64_t opening,
                        std::span<const data::ReleveRow> rows);

struct EcheanceItem {
    std::string code;
    std::string name;
    domain::TierKind kind = domain::TierKind::Client;
    std::string entry_date;
    std::string due_date;
    std::string reference;
    std::string description;
    std::int64_t amount = 0;  // what remains due, positive
    std::int64_t days = 0;    // due date − reference date; negative when overdue

    bool overdue() const { return days < 0; }
    std::string_view bucket() const;  // "retard", "j0_7", "j8_30", "j30p"
};

// The bucket of an item due in `days` days.
std::string_view bucket_for_days(std::int64_t days);

// Rows in (account, due date, line id) order; only the kind asked, when given;
// items sorted by (due date, account).
std::vector<EcheanceItem> echeancier_from_rows(std::span<const data::ScheduleRow> rows,
                                               domain::Date as_of,
                                               std::optional<domain::TierKind> kind = {});

struct EcheanceBuckets {
    std::int64_t retard = 0;
    std::int64_t j0_7 = 0;
    std::int64_t j8_30 = 0;
    std::int64_t j30p = 0;
};
EcheanceBuckets echeancier_buckets(std::span<const EcheanceItem> items);

// A customer with overdue items (reminders add the last level sent).
struct OverdueClient {
    std::string code;
    std::string name;
    std::vector<EcheanceItem> items;
    int last_level = 0;
    std::int64_t total() const;
};
// The overdue customer items grouped by account in first-met order, then by
// total, largest first (ties keep their order).
std::vector<OverdueClient> overdue_by_client(std::span<const EcheanceItem> items);

struct AgeBucket {
    std::string label;
    std::int64_t amount = 0;  // debit-positive
};
inline constexpr std::array<std::string_view, 4> AGE_LABELS{"0-30 j", "31-60 j", "61-90 j",
                                                            "+90 j"};
// Rows in (entry date, line id) order.
std::array<AgeBucket, 4> aged_balance_from_rows(std::string_view code,
                                                std::span<const data::AgeRow> rows,
                                                domain::Date as_of);

}  // namespace ledrino::reports
