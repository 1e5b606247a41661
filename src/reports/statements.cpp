/*
 * Builds the income statement, balance sheet and cash-flow table from ledger data. Trial balance
 * rows are sorted by code prefix into buckets, the buckets are summed into successive subtotals,
 * and the final result is added to the balance sheet built from the same rows. Cash flow takes its
 * own path: sums kept for whole months, plus entries of partial months that FlowClassifier assigns
 * one by one to a heading. The functions on rows or buckets need no database, and the ones taking
 * a scope read and then call them. financial_statements runs everything inside one transaction so
 * that the three agree.
 */
#include "reports/statements.hpp"

#include <algorithm>

#include "data/period_sums.hpp"
#include "data/report_queries.hpp"
#include "data/sqlite.hpp"

namespace ledrino::reports {

namespace {

using B = SigBucket;

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

// A bucket that no account fed is missing from the map and counts as 0; find is used because the
// map is const and must not gain entries.
std::int64_t sum_of(const SigBuckets& buckets, SigBucket bucket) {
    const auto it = buckets.find(bucket);
    if (it == buckets.end()) return 0;
    std::int64_t total = 0;
    for (const auto& account : it->second) total += account.amount;
    return total;
}

std::int64_t sum_of(const std::vector<AccountAmount>& lines) {
    std::int64_t total = 0;
    for (const auto& line : lines) total += line.amount;
    return total;
}

// The running state of the cash-flow grouping: the lines of one entry arrive together.
class FlowClassifier {
public:
    // Keeps a reference, so the CashFlow must outlive the classifier. Amounts are added to what it
    // already holds, which lets read_cash_flow put the kept monthly sums in first.
    explicit FlowClassifier(CashFlow& flow) : flow_(flow) {}

    void add(const data::FlowLine& line) {
        // A new entry id is the only sign that the previous entry is complete, so that one is
        // booked before its state is replaced. The revaluation flag is taken from the first line
        // of the entry.
        if (line.entry_id != entry_id_) {
            finish();
            entry_id_ = line.entry_id;
            open_ = true;
            revaluation_ = line.revaluation;
        }
        // Treasury lines are summed and never compete as counterpart; otherwise a large bank line
        // could decide its own heading.
        if (!line.account_code.empty() && line.account_code[0] == '5') {
            treasury_ += line.net;
            return;
        }
        // The largest counterpart decides; on a tie the first line in line order stays.
        const std::int64_t size = line.net < 0 ? -line.net : line.net;
        // The flag lets the first counterpart in even when its size is 0, which the strict
        // comparison alone would refuse.
        if (!has_counterpart_ || size > counterpart_size_) {
            has_counterpart_ = true;
            counterpart_size_ = size;
            // A line without an account code gets a class that matches no heading, so if it
            // decides, the cash goes to operating.
            counterpart_class_ = line.account_code.empty() ? '\0' : line.account_code[0];
        }
    }

    // Books the entry read so far.
    void finish() {
        // Nothing is open before the first line or after an entry has been booked, so an extra
        // call adds nothing.
        if (!open_) return;
        if (treasury_ != 0) {  // zero: a transfer between treasury accounts
            // Revaluation is tested before the counterpart class. The whole treasury amount goes
            // to one heading and is not split: with 1000 of treasury against -900 in class 2 and
            // -100 in class 4, size 900 wins and investing takes all 1000.
            if (revaluation_)
                flow_.fx += treasury_;
            else if (has_counterpart_ && counterpart_class_ == '2')
                flow_.investing += treasury_;
            else if (has_counterpart_ && counterpart_class_ == '1')
                flow_.financing += treasury_;
            else
                flow_.operating += treasury_;
        }
        // Clears the entry's amounts and flags so that none of them leak into the next entry.
        open_ = false;
        revaluation_ = false;
        treasury_ = 0;
        has_counterpart_ = false;
        counterpart_size_ = 0;
        counterpart_class_ = '\0';
    }

private:
    CashFlow& flow_;
    std::int64_t entry_id_ = 0;
    bool open_ = false;
    bool revaluation_ = false;
    std::int64_t treasury_ = 0;
    bool has_counterpart_ = false;
    std::int64_t counterpart_size_ = 0;
    char counterpart_class_ = '\0';
};

// Opens no transaction itself although it reads several times; its callers hold one around it, and
// a new caller must do the same for the figures to agree.
CashFlow read_cash_flow(data::Database& db, const Scope& scope) {
    CashFlow flow;
    const auto [start, end] = window_bounds(scope);
    flow.opening = data::opening_balance_of(db, "5", start, end);
    // The whole months from the cash kept per heading; the entries of the
    // partial months at the edges classified from their lines.
    const data::ScopeFilter filter = scope_filter(scope, {.flows = true});
    const data::MonthSplit split = data::split_by_month(filter.first_day, filter.last_day);
    if (split.has_months) {
        // Carry-forward and book-opening entries are left out of these flows. The opening is read
        // separately and CashFlow::closing adds it to the flows, so cash present in both would
        // count twice.
        const auto kept = data::kept_flow_sums(
            db, split.first_month, split.last_month,
            {.ordinary = true, .carry_forward = false, .book_opening = false, .closing = true});
        flow.operating += kept[static_cast<std::size_t>(data::FlowHeading::operating)];
        flow.investing += kept[static_cast<std::size_t>(data::FlowHeading::investing)];
        flow.financing += kept[static_cast<std::size_t>(data::FlowHeading::financing)];
        flow.fx += kept[static_cast<std::size_t>(data::FlowHeading::fx)];
    }
    FlowClassifier classifier(flow);
    for (const auto& [first, last] : split.edges) {
        // The copy keeps every other condition of the scope and narrows only the days.
        data::ScopeFilter edge = filter;
        edge.first_day = first;
        edge.last_day = last;
        data::for_each_treasury_entry_line(
            db, edge, "5", [&classifier](const data::FlowLine& line) { classifier.add(line); });
    }
    // add books an entry only when the next one starts, so without this call the last entry would
    // be lost.
    classifier.finish();
    return flow;
}

}  // namespace

// The switch has no default on purpose of coverage: each enumerator returns its own name, and the
// empty text is left for a value outside the enumeration.
std::string_view bucket_name(SigBucket bucket) {
    switch (bucket) {
        case B::ventes_march:
            return "ventes_march";
        case B::prod_vendue:
            return "prod_vendue";
        case B::subventions:
            return "subventions";
        case B::prod_immo:
            return "prod_immo";
        case B::var_stock_prod:
            return "var_stock_prod";
        case B::prod_fin:
            return "prod_fin";
        case B::autres_prod:
            return "autres_prod";
        case B::achats_march:
            return "achats_march";
        case B::var_stock_march:
            return "var_stock_march";
        case B::conso:
            return "conso";
        case B::impots:
            return "impots";
        case B::transferts:
            return "transferts";
        case B::autres_charges:
            return "autres_charges";
        case B::personnel:
            return "personnel";
        case B::charges_fin:
            return "charges_fin";
        case B::dotations:
            return "dotations";
        case B::hao_prod:
            return "hao_prod";
        case B::hao_charges:
            return "hao_charges";
        case B::participation:
            return "participation";
        case B::impot:
            return "impot";
    }
    return "";
}

// Longer prefixes must be tested before the shorter ones that contain them, as the first match
// wins: "7011" would fall in prod_vendue if "70" came before "701". The same holds for 6031 before
// 60, 657 before 65 and 697 before 69.
std::optional<SigBucketRule> sig_bucket_of(std::string_view code) {
    constexpr SigSense plus = SigSense::Plus, minus = SigSense::Minus;
    if (code.empty()) return std::nullopt;
    switch (code[0]) {
        case '7':
            if (code.starts_with("701")) return SigBucketRule{B::ventes_march, plus};
            if (code.starts_with("70")) return SigBucketRule{B::prod_vendue, plus};
            if (code.starts_with("71")) return SigBucketRule{B::subventions, plus};
            if (code.starts_with("72")) return SigBucketRule{B::prod_immo, plus};
            if (code.starts_with("73")) return SigBucketRule{B::var_stock_prod, plus};
            if (starts_with_any(code, {"77", "797"})) return SigBucketRule{B::prod_fin, plus};
            // Takes the rest of class 7, such as 75, 78 or 79 other than 797.
            return SigBucketRule{B::autres_prod, plus};
        case '6':
            if (code.starts_with("601")) return SigBucketRule{B::achats_march, minus};
            // The bare code "603" is matched whole, not as a prefix, so "6032" goes on to conso
            // below.
            if (code.starts_with("6031") || code == "603")
                return SigBucketRule{B::var_stock_march, minus};
            if (starts_with_any(code, {"60", "61", "62", "63"}))
                return SigBucketRule{B::conso, minus};
            if (code.starts_with("64")) return SigBucketRule{B::impots, minus};
            if (starts_with_any(code, {"657", "658"})) return SigBucketRule{B::transferts, minus};
            if (code.starts_with("65")) return SigBucketRule{B::autres_charges, minus};
            if (code.starts_with("66")) return SigBucketRule{B::personnel, minus};
            if (starts_with_any(code, {"67", "697"})) return SigBucketRule{B::charges_fin, minus};
            if (starts_with_any(code, {"68", "69"})) return SigBucketRule{B::dotations, minus};
            // The prefixes 60 to 69 are all handled above, so this catches a code such as the bare
            // "6".
            return SigBucketRule{B::autres_charges, minus};
        case '8':
            if (starts_with_any(code, {"82", "84", "86", "88"}))
                return SigBucketRule{B::hao_prod, plus};
            if (starts_with_any(code, {"81", "83", "85"}))
                return SigBucketRule{B::hao_charges, minus};
            if (code.starts_with("87")) return SigBucketRule{B::participation, minus};
            if (code.starts_with("89")) return SigBucketRule{B::impot, minus};
            // Class 8 codes not matched above, such as the bare "8" or "80", still get a bucket,
            // so their amounts stay in the net result.
            return SigBucketRule{B::hao_prod, plus};
        // Other classes, 9 included, feed no bucket and so have no effect on the result.
        default:
            return std::nullopt;
    }
}

std::vector<SigLine> SIG::lines() const {
    // Rows pair with SIG_LABELS by position, so a row added, removed or moved must change in both.
    // Charges are negated here so that the column adds up as displayed: 1000, -600 and -50 lead to
    // a margin of 350.
    const std::array<std::pair<std::int64_t, bool>, 26> rows{{
        {ventes_march, false},      {-achats_march, false},
        {-var_stock_march, false},  {marge_commerciale, true},
        {production, false},        {-conso_ext, false},
        {valeur_ajoutee, true},     {subventions, false},
        {-impots_taxes, false},     {-charges_personnel, false},
        {-transferts, false},       {ebe, true},
        {autres_produits, false},   {-autres_charges, false},
        {-dotations, false},        {resultat_exploitation, true},
        {produits_fin, false},      {-charges_fin, false},
        {resultat_financier, true}, {rao, true},
        {hao_produits, false},      {-hao_charges, false},
        {resultat_hao, true},       {-participation, false},
        {-impot_resultat, false},   {resultat_net, true},
    }};
    std::vector<SigLine> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({SIG_LABELS[i], rows[i].first, rows[i].second});
    return out;
}

// Rows keep their incoming order within a bucket, so the lists are in code order only if the rows
// are. An account on the unusual side gives a negative amount: 701 with debit 80 and credit 50
// gives -30.
SigBuckets sig_buckets_from_rows(const std::vector<TrialBalanceRow>& rows) {
    SigBuckets buckets;
    for (const auto& row : rows) {
        const auto rule = sig_bucket_of(row.code);
        if (!rule) continue;
        const std::int64_t amount =
            rule->sense == SigSense::Plus ? row.credit - row.debit : row.debit - row.credit;
        // Skipped before the map is touched, so a bucket exists only when it has at least one
        // account.
        if (amount == 0) continue;
        buckets[rule->bucket].push_back({row.code, row.name, amount});
    }
    return buckets;
}

SigBuckets sig_buckets(data::Database& db, const Scope& scope) {
    return sig_buckets_from_rows(trial_balance(db, scope, true).rows);
}

// Each subtotal uses the ones computed before it, so the order of the assignments matters. Charge
// fields hold positive amounts for ordinary charges and are subtracted here; only SIG::lines flips
// their sign.
SIG sig_from_buckets(const SigBuckets& buckets) {
    auto s = [&buckets](SigBucket bucket) { return sum_of(buckets, bucket); };
    SIG out;
    out.ventes_march = s(B::ventes_march);
    out.achats_march = s(B::achats_march);
    out.var_stock_march = s(B::var_stock_march);
    // The stock variation is debit minus credit, so a credit balance raises the margin: 1000 - 600
    // - (-50) = 450.
    out.marge_commerciale = out.ventes_march - out.achats_march - out.var_stock_march;
    // Three buckets share this row; SIG_LINE_BUCKETS lists the same three, and both must change
    // together for the drill-down to add up to the row.
    out.production = s(B::prod_vendue) + s(B::prod_immo) + s(B::var_stock_prod);
    out.conso_ext = s(B::conso);
    out.valeur_ajoutee = out.marge_commerciale + out.production - out.conso_ext;
    out.subventions = s(B::subventions);
    out.impots_taxes = s(B::impots);
    out.charges_personnel = s(B::personnel);
    out.transferts = s(B::transferts);
    out.ebe = out.valeur_ajoutee + out.subventions - out.impots_taxes - out.charges_personnel -
              out.transferts;
    out.autres_produits = s(B::autres_prod);
    out.autres_charges = s(B::autres_charges);
    out.dotations = s(B::dotations);
    out.resultat_exploitation = out.ebe + out.autres_produits - out.autres_charges - out.dotations;
    out.produits_fin = s(B::prod_fin);
    out.charges_fin = s(B::charges_fin);
    out.resultat_financier = out.produits_fin - out.charges_fin;
    out.rao = out.resultat_exploitation + out.resultat_financier;
    out.hao_produits = s(B::hao_prod);
    out.hao_charges = s(B::hao_charges);
    out.resultat_hao = out.hao_produits - out.hao_charges;
    out.participation = s(B::participation);
    out.impot_resultat = s(B::impot);
    // Every bucket enters this total once, with the sign of its sense, so it equals credit minus
    // debit over all accounts of classes 6 to 8. A bucket added to the enumeration but not to
    // these sums would break that, and the balance sheet with it.
    out.resultat_net = out.rao + out.resultat_hao - out.participation - out.impot_resultat;
    return out;
}

SIG sig(data::Database& db, const Scope& scope) {
    return sig_from_buckets(sig_buckets(db, scope));
}

// The amounts keep the bucket's sense, so accounts behind a charge row are positive while
// SIG::lines shows that row negated.
std::vector<AccountAmount> sig_line_accounts_from_buckets(std::string_view label,
                                                          const SigBuckets& buckets) {
    std::vector<AccountAmount> accounts;
    for (const auto& line : SIG_LINE_BUCKETS) {
        if (line.label != label) continue;
        for (SigBucket bucket : line.buckets()) {
            const auto it = buckets.find(bucket);
            if (it != buckets.end())
                accounts.insert(accounts.end(), it->second.begin(), it->second.end());
        }
    }
    // A row fed by several buckets gets them one after another, so they are sorted together. Codes
    // compare as text: "7011" comes before "702".
    std::stable_sort(
        accounts.begin(), accounts.end(),
        [](const AccountAmount& a, const AccountAmount& b) { return a.code < b.code; });
    return accounts;
}

// The label must match in full, with its leading sign character, as it stands in SIG_LABELS.
std::vector<AccountAmount> sig_line_accounts(data::Database& db, std::string_view label,
                                             const Scope& scope) {
    bool known = false;
    for (const auto& line : SIG_LINE_BUCKETS) known = known || line.label == label;
    if (!known) return {};  // a balance row or an unknown label: nothing to read
    return sig_line_accounts_from_buckets(label, sig_buckets(db, scope));
}

// Lines may be negative and then lower the total.
std::int64_t Masse::total() const {
    return sum_of(lines);
}

std::int64_t Bilan::total_actif() const {
    return actif_immobilise.total() + actif_circulant.total() + tresorerie_actif.total();
}

std::int64_t Bilan::total_passif() const {
    return capitaux_propres.total() + dettes_financieres.total() + passif_circulant.total() +
           tresorerie_passif.total();
}

// The pointers refer to members of this object, so they must not be used after the Bilan is gone;
// calling this on a temporary leaves them dangling.
std::array<const Masse*, 3> Bilan::actif_masses() const {
    return {&actif_immobilise, &actif_circulant, &tresorerie_actif};
}

std::array<const Masse*, 4> Bilan::passif_masses() const {
    return {&capitaux_propres, &dettes_financieres, &passif_circulant, &tresorerie_passif};
}

// Classes 1 to 3 have a fixed side of the sheet and show an opposite balance as a negative line,
// while classes 4 and 5 change side with their balance.
Bilan bilan_from_rows(const std::vector<TrialBalanceRow>& rows, std::int64_t resultat) {
    Bilan out;
    for (const auto& row : rows) {
        const std::int64_t sd = row.solde_debiteur(), sc = row.solde_crediteur();
        auto line = [&row](std::int64_t amount) {
            return AccountAmount{row.code, row.name, amount};
        };
        switch (row.account_class()) {
            case 1:
                // Kept even at zero: a settled result or capital account still shows.
                if (starts_with_any(row.code, {"16", "17", "18"}))
                    out.dettes_financieres.lines.push_back(line(sc - sd));
                else
                    out.capitaux_propres.lines.push_back(line(sc - sd));
                break;
            case 2:
                // A class 2 account with a credit balance of 300 gives a line of -300, which
                // reduces the assets instead of appearing among the liabilities.
                if (sd != sc) out.actif_immobilise.lines.push_back(line(sd - sc));
                break;
            case 3:
                if (sd != sc) out.actif_circulant.lines.push_back(line(sd - sc));
                break;
            case 4:
                // A debit balance of 500 becomes an asset line of 500 and a credit balance of 500
                // a liability line of 500; an account at zero gives no line.
                if (sd != 0)
                    out.actif_circulant.lines.push_back(line(sd));
                else if (sc != 0)
                    out.passif_circulant.lines.push_back(line(sc));
                break;
            case 5:
                if (sd != 0)
                    out.tresorerie_actif.lines.push_back(line(sd));
                else if (sc != 0)
                    out.tresorerie_passif.lines.push_back(line(sc));
                break;
            default:
                break;  // classes 6 to 9 enter through the result
        }
    }
    // Accounts of classes 6 to 8 have no line of their own, so without this one the two sides
    // would differ by the result. A loss is negative and reduces equity.
    if (resultat != 0)
        out.capitaux_propres.lines.push_back({"13", "Résultat net de l'exercice", resultat});
    return out;
}

Bilan bilan(data::Database& db, const Scope& scope) {
    // One trial balance serves both the lines and the result, so the two cannot come from
    // different states of the book.
    const TrialBalance tb = trial_balance(db, scope, true);
    return bilan_from_rows(tb.rows, sig_from_buckets(sig_buckets_from_rows(tb.rows)).resultat_net);
}

CashFlow cash_flow(data::Database& db, const Scope& scope) {
    // Two reads (opening, flows) from one snapshot of the book.
    data::Transaction read(db, data::TransactionMode::Deferred);
    CashFlow flow = read_cash_flow(db, scope);
    read.commit();
    return flow;
}

FinancialStatements financial_statements(data::Database& db, const Scope& scope) {
    // In SQLite a deferred transaction starts its snapshot at the first read, here the trial
    // balance, and the cash-flow reads below then see the same data.
    data::Transaction read(db, data::TransactionMode::Deferred);
    const TrialBalance tb = trial_balance(db, scope, true);
    FinancialStatements out;
    out.sig = sig_from_buckets(sig_buckets_from_rows(tb.rows));
    out.bilan = bilan_from_rows(tb.rows, out.sig.resultat_net);
    // Calls the inner function because cash_flow would begin a second transaction inside this one,
    // which SQLite does not allow.
    out.cash_flow = read_cash_flow(db, scope);
    read.commit();
    return out;
}

}  // namespace ledrino::reports
