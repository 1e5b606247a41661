/*
 * Turns rows handed in by the caller into report values and keeps no state between calls. The
 * statement adds up a running balance, while the schedule and the aged balance share one method:
 * total an account's settling amounts, then let settle_fifo take them off its due items in order.
 * Schedule items then feed echeancier_buckets and overdue_by_client. Row order matters, because
 * grouping and oldest-first settlement depend on it.
 */
#include "reports/tier_reports.hpp"

#include <algorithm>
#include <chrono>

namespace ledrino::reports {

namespace {

// Positive when `to` is the later date. Text that parse_iso_date rejects gives nullopt, so the
// callers choose their own fallback.
std::optional<std::int64_t> days_between(std::string_view from_iso, domain::Date to) {
    const std::optional<domain::Date> from = domain::parse_iso_date(from_iso);
    if (!from) return std::nullopt;
    return (std::chrono::sys_days{to} - std::chrono::sys_days{*from}).count();
}

// An item still (partly) due, and where it came from.
struct DueItem {
    // Index into the caller's rows, so sorting and erasing due items keeps the link to their dates
    // and texts.
    std::size_t row = 0;
    std::int64_t amount = 0;
};

// Takes `settled` off the items in their order; returns what is left of it.
std::int64_t settle_fifo(std::vector<DueItem>& items, std::int64_t settled) {
    // With items of 100 and 50 and 120 settled, the first drops to 0, the second to 30, and 0 is
    // returned; with 180 settled both clear and 30 is returned. `settled` must not be negative, or
    // the first item would grow.
    for (DueItem& item : items) {
        const std::int64_t take = std::min(item.amount, settled);
        item.amount -= take;
        settled -= take;
    }
    std::erase_if(items, [](const DueItem& item) { return item.amount <= 0; });
    return settled;
}

}  // namespace

std::int64_t Releve::total_debit() const {
    std::int64_t total = 0;
    for (const ReleveLine& line : lines) total += line.debit;
    return total;
}

std::int64_t Releve::total_credit() const {
    std::int64_t total = 0;
    for (const ReleveLine& line : lines) total += line.credit;
    return total;
}

Releve releve_from_rows(std::string_view code, std::int64_t opening,
                        std::span<const data::ReleveRow> rows) {
    Releve releve{.code = std::string(code), .opening = opening, .lines = {}};
    releve.lines.reserve(rows.size());
    std::int64_t running = opening;
    for (const data::ReleveRow& row : rows) {
        // Opening 100, then a debit of 50 and a credit of 30, gives 150 and 120; the last value
        // equals closing().
        running += row.debit - row.credit;
        releve.lines.push_back(ReleveLine{.entry_date = row.entry_date,
                                          .journal_code = row.journal_code,
                                          .reference = row.reference,
                                          .description = row.description,
                                          .debit = row.debit,
                                          .credit = row.credit,
                                          .lettre = row.lettre,
                                          .running = running});
    }
    return releve;
}

std::string_view bucket_for_days(std::int64_t days) {
    if (days < 0) return "retard";
    // Limits are inclusive: 7 is still j0_7, 8 and 30 are j8_30, 31 is j30p.
    if (days <= 7) return "j0_7";
    if (days <= 30) return "j8_30";
    return "j30p";
}

std::string_view EcheanceItem::bucket() const {
    return bucket_for_days(days);
}

std::vector<EcheanceItem> echeancier_from_rows(std::span<const data::ScheduleRow> rows,
                                               domain::Date as_of,
                                               std::optional<domain::TierKind> kind) {
    std::vector<EcheanceItem> items;
    items.reserve(rows.size());
    std::vector<DueItem> due;
    std::size_t begin = 0;
    while (begin < rows.size()) {
        // [begin, end) is one account's run. Its rows must be adjacent, or settlements in one run
        // would not reach items in another.
        std::size_t end = begin;
        while (end < rows.size() && rows[end].code == rows[begin].code) ++end;
        const std::string& code = rows[begin].code;
        const domain::TierKind account_kind =
            code.starts_with("41") ? domain::TierKind::Client : domain::TierKind::Fournisseur;
        if (!kind || *kind == account_kind) {
            // Customers owe on the debit side and suppliers are owed on the credit side; the sign
            // makes a due item positive for both.
            const std::int64_t sign = account_kind == domain::TierKind::Client ? 1 : -1;
            due.clear();
            std::int64_t settled = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const std::int64_t net = sign * (rows[i].debit - rows[i].credit);
                // A due row needs a readable due date to enter the schedule, since its days are
                // counted from it.
                if (net > 0 && domain::parse_iso_date(rows[i].due_date))
                    due.push_back(DueItem{.row = i, .amount = net});
                else if (net < 0)
                    settled -= net;
            }
            // ISO date text sorts chronologically, so the strings are compared as they are.
            std::stable_sort(due.begin(), due.end(), [&](const DueItem& a, const DueItem& b) {
                const data::ScheduleRow& ra = rows[a.row];
                const data::ScheduleRow& rb = rows[b.row];
                return ra.due_date != rb.due_date ? ra.due_date < rb.due_date
                                                  : ra.line_id < rb.line_id;
            });
            // The leftover is not used: an overpaid account simply yields no items.
            settle_fifo(due, settled);
            for (const DueItem& item : due) {
                const data::ScheduleRow& row = rows[item.row];
                // `days` reverses days_between: a due date 5 days before as_of gives -5, which is
                // "retard".
                items.push_back(EcheanceItem{
                    .code = row.code,
                    .name = row.name,
                    .kind = account_kind,
                    .entry_date = row.entry_date,
                    .due_date = row.due_date,
                    .reference = row.reference,
                    .description = row.description,
                    .amount = item.amount,
                    .days = -days_between(row.due_date, as_of).value_or(0),
                });
            }
        }
        begin = end;
    }
    // Merges the accounts into one list; the stable sort keeps line_id order within one account
    // and date.
    std::stable_sort(items.begin(), items.end(), [](const EcheanceItem& a, const EcheanceItem& b) {
        return a.due_date != b.due_date ? a.due_date < b.due_date : a.code < b.code;
    });
    return items;
}

EcheanceBuckets echeancier_buckets(std::span<const EcheanceItem> items) {
    EcheanceBuckets buckets;
    for (const EcheanceItem& item : items) {
        const std::string_view bucket = item.bucket();
        // These names must match bucket_for_days, because a name not tested here is added to j30p.
        if (bucket == "retard")
            buckets.retard += item.amount;
        else if (bucket == "j0_7")
            buckets.j0_7 += item.amount;
        else if (bucket == "j8_30")
            buckets.j8_30 += item.amount;
        else
            buckets.j30p += item.amount;
    }
    return buckets;
}

std::int64_t OverdueClient::total() const {
    std::int64_t total = 0;
    for (const EcheanceItem& item : items) total += item.amount;
    return total;
}

std::vector<OverdueClient> overdue_by_client(std::span<const EcheanceItem> items) {
    std::vector<OverdueClient> clients;
    for (const EcheanceItem& item : items) {
        if (item.kind != domain::TierKind::Client || !item.overdue()) continue;
        auto found = std::find_if(clients.begin(), clients.end(),
                                  [&](const OverdueClient& c) { return c.code == item.code; });
        if (found == clients.end()) {
            clients.push_back(OverdueClient{.code = item.code, .name = item.name, .items = {}});
            // push_back may reallocate and invalidate `found`, so it is taken again from the end.
            found = std::prev(clients.end());
        }
        found->items.push_back(item);
    }
    std::stable_sort(
        clients.begin(), clients.end(),
        [](const OverdueClient& a, const OverdueClient& b) { return a.total() > b.total(); });
    return clients;
}

std::array<AgeBucket, 4> aged_balance_from_rows(std::string_view code,
                                                std::span<const data::AgeRow> rows,
                                                domain::Date as_of) {
    std::array<AgeBucket, 4> buckets;
    for (std::size_t i = 0; i < buckets.size(); ++i) buckets[i].label = AGE_LABELS[i];
    const auto bucket_of = [&](std::string_view entry_date) -> AgeBucket& {
        // An unreadable entry date counts as age 0, and a future one has a negative age; both land
        // in the first bucket.
        const std::int64_t age = days_between(entry_date, as_of).value_or(0);
        if (age <= 30) return buckets[0];
        if (age <= 60) return buckets[1];
        if (age <= 90) return buckets[2];
        return buckets[3];
    };
    const std::int64_t sign = code.starts_with("40") ? -1 : 1;
    std::vector<DueItem> due;
    std::int64_t settled = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t net = sign * (rows[i].debit - rows[i].credit);
        if (net > 0)
            due.push_back(DueItem{.row = i, .amount = net});
        else if (net < 0)
            settled -= net;
    }
    // There is no sort here: the oldest item is settled first only because the rows arrive in
    // entry date order.
    const std::int64_t excess = settle_fifo(due, settled);
    for (const DueItem& item : due)
        bucket_of(rows[item.row].entry_date).amount += sign * item.amount;
    // An overpayment goes to the bucket of the last row with the opposite sign: a customer debit
    // of 100 and credit of 130 leave -30 there. The four buckets therefore still add up to total
    // debit minus total credit.
    if (excess > 0 && !rows.empty()) bucket_of(rows.back().entry_date).amount -= sign * excess;
    return buckets;
}

}  // namespace ledrino::reports
