/*
 * Writes a synthetic book of a requested size, drawn from a seeded generator and posted through
 * the store in batches. generate_book checks the shape, opens the service and hands both to a
 * BookWriter, which creates the chart and then draws entries in date order until the line count is
 * reached. Crossing a month triggers payroll and VAT entries, and crossing a year may close and
 * seal it. Every entry passes through one queueing step that also keeps the running balances, and
 * the closing works from those balances instead of reading the database. Entries must therefore be
 * added in date order, after the chart exists.
 */
#include "book_generator.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "data/account_creation.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"

namespace fs = std::filesystem;

namespace ledrino::bench {
namespace {

using domain::Date;
using domain::JournalEntry;

// Used in integer arithmetic as amount * 16 / 100, which drops any fraction of a minor unit.
constexpr std::int64_t VAT_PERCENT = 16;
// Entries handed to the store at a time: large enough that the per-batch
// reading of the reference data does not count, small enough to stay light.
constexpr std::size_t BATCH = 8192;

// One side of an entry before posting, in minor units. The initialisers give account, debit,
// credit in that order, with one of the two amounts zero; a line with both at zero is dropped when
// the entry is added.
struct Line {
    std::string account;
    std::int64_t debit;
    std::int64_t credit;
};

// Good for one run: counters, balances and queue start empty and are not reset. It keeps
// references to the service and the shape, so both must outlive it.
class BookWriter {
public:
    BookWriter(service::LedrinoService& service, const BookShape& shape)
        : service_(service), shape_(shape), rng_(shape.seed) {}

    BookSummary run() {
        make_chart();
        const auto first = std::chrono::sys_days{std::chrono::year{shape_.first_year} / 1 / 1};
        const auto last = std::chrono::sys_days{
            std::chrono::year{shape_.first_year + shape_.years - 1} / 12 / 31};
        const std::int64_t days = (last - first).count() + 1;

        // Opening capital: 150 million in the bank and 5 million in cash against 155 million of
        // capital. The last two digits of each literal are the minor units.
        add(Date{first}, "BQ", "Apport en capital", "APPORT-1",
            {{"521", 150'000'000'00, 0}, {"571", 5'000'000'00, 0}, {"101", 0, 155'000'000'00}});
        Date current{first};
        while (lines_ < shape_.lines) {
            // The date follows the share of lines written, so that the years
            // get about the same number of lines whatever the mix.
            const std::int64_t offset =
                std::min<std::int64_t>(lines_ * days / shape_.lines, days - 1);
            const Date date{first + std::chrono::days{offset}};
            // Advances one month at a time, so a date that jumps several months still gives each
            // month passed its month end. The month in which the book stops gets none, because no
            // later date follows it.
            while (current.year() != date.year() || current.month() != date.month()) {
                month_end(current);
                // The first of a month plus 31 days always lands in the following month: 1
                // February gives 3 or 4 March, 1 December gives 1 January.
                const Date next{std::chrono::sys_days{current.year() / current.month() / 1} +
                                std::chrono::days{31}};
                // The closing comes after December's month end, so that month's payroll is part of
                // the result. The last year stays open whatever is asked: three years from 2022
                // with closed_years at 5 close 2022 and 2023 only.
                if (next.year() != current.year()) {
                    const int year = static_cast<int>(current.year());
                    if (year < shape_.first_year + std::min(shape_.closed_years, shape_.years - 1))
                        close_year(year);
                }
                current = next.year() / next.month() / 1;
            }
            // The remaining count is computed here, after the month and year entries, since those
            // use up lines too.
            business_entry(date, shape_.lines - lines_);
        }
        // Posts what is left in the queue, which is normally less than a full batch.
        flush();

        BookSummary summary;
        summary.database = service_.database_path();
        summary.entries = entries_;
        summary.lines = lines_;
        summary.accounts = static_cast<std::int64_t>(accounts_);
        summary.last_year = shape_.first_year + shape_.years - 1;
        // The comparison is strict and the map unordered, so among accounts with equal counts the
        // one met first wins, in no defined order.
        for (const auto& [code, count] : line_counts_)
            if (count > summary.busiest_lines) {
                summary.busiest_account = code;
                summary.busiest_lines = count;
            }
        return summary;
    }

private:
    // ---- chart ----------------------------------------------------------------

    void account(const std::string& code, const std::string& name, domain::Side side) {
        data::add_account_if_absent(service_.db(), code, name, side);
        // Counts each code asked for, even if the book already had it; the chart below comes to
        // 409.
        ++accounts_;
    }

    // Creates the accounts and fills the code lists from which entries pick. It must run first:
    // the random pickers compute size - 1, which wraps on an empty list.
    void make_chart() {
        using domain::Side;
        data::Transaction tx(service_.db());
        for (int i = 1; i <= 250; ++i) {
            clients_.push_back(fmt::format("411{:03d}", i));
            account(clients_.back(), fmt::format("Client {:03d}", i), Side::Debit);
        }
        for (int i = 1; i <= 120; ++i) {
            suppliers_.push_back(fmt::format("401{:03d}", i));
            account(suppliers_.back(), fmt::format("Fournisseur {:03d}", i), Side::Credit);
        }
        for (int i = 1; i <= 6; ++i) {
            goods_.push_back(fmt::format("701{}", i));
            account(goods_.back(), fmt::format("Ventes de marchandises — gamme {}", i),
                    Side::Credit);
        }
        for (int i = 1; i <= 4; ++i) {
            services_.push_back(fmt::format("706{}", i));
            account(services_.back(), fmt::format("Prestations de services — ligne {}", i),
                    Side::Credit);
        }
        for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
                 {"6011", "Achats de marchandises — gamme 1"},
                 {"6012", "Achats de marchandises — gamme 2"},
                 {"6013", "Achats de marchandises — gamme 3"},
                 {"6041", "Matières consommables"},
                 {"6042", "Emballages"},
                 {"6051", "Eau"},
                 {"6052", "Électricité"},
                 {"6053", "Fournitures de bureau"}})
            purchases_.push_back(code), account(code, name, Side::Debit);
        for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
                 {"622", "Locations et charges locatives"},
                 {"624", "Entretien, réparations et maintenance"},
                 {"625", "Primes d'assurance"},
                 {"626", "Études, recherches et documentation"},
                 {"628", "Frais de télécommunications"},
                 {"632", "Rémunérations d'intermédiaires et de conseils"},
                 {"638", "Autres charges externes"}})
            overheads_.push_back(code), account(code, name, Side::Debit);
        // Accounts that the entries name by literal code. A new literal in an entry needs its row
        // here as well.
        for (const auto& [code, name, side] :
             std::vector<std::tuple<std::string, std::string, Side>>{
                 {"101", "Capital social", Side::Credit},
                 {"131", "Résultat net : bénéfice", Side::Credit},
                 {"139", "Résultat net : perte", Side::Debit},
                 {"422", "Personnel, rémunérations dues", Side::Credit},
                 {"431", "Sécurité sociale (CNSS)", Side::Credit},
                 {"4431", "État, TVA facturée (collectée)", Side::Credit},
                 {"4441", "État, TVA due", Side::Credit},
                 {"4452", "État, TVA récupérable sur achats", Side::Debit},
                 {"447", "État, impôts retenus à la source (IPR)", Side::Credit},
                 {"521", "Banques", Side::Mixed},
                 {"571", "Caisse", Side::Mixed},
                 {"631", "Frais bancaires", Side::Debit},
                 {"661", "Rémunérations du personnel", Side::Debit},
                 {"664", "Charges sociales", Side::Debit}})
            account(code, name, side);
        tx.commit();
        // Amounts due are indexed by position in the code lists, so they are sized once those
        // lists are complete.
        client_due_.assign(clients_.size(), 0);
        supplier_due_.assign(suppliers_.size(), 0);
    }

    // ---- randomness -------------------------------------------------------------

    std::int64_t amount(std::int64_t low, std::int64_t high) {  // whole francs, in minor units
        // Both bounds are included. Results are multiples of 100, so VAT on a full amount is
        // exact: 5 000 francs are 500 000 minor units and carry 80 000.
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng_) * 100;
    }
    std::size_t index(std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng_);
    }
    // Skewed towards the first items: a few clients and suppliers weigh most.
    std::size_t skewed(std::size_t size) {
        // Squaring u pulls the draw towards zero: with 250 clients, u = 0.5 gives 62.5, hence
        // index 62, so half the draws fall on the first 63 clients. The min keeps the index in
        // range should the product round up to size.
        const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
        return std::min(size - 1, static_cast<std::size_t>(u * u * static_cast<double>(size)));
    }
    std::string reference(const char* prefix, const Date& date) {
        // One counter serves all prefixes and does not restart with the year, so no two references
        // share a number.
        return fmt::format("{}-{}-{:06d}", prefix, static_cast<int>(date.year()), ++references_);
    }

    // ---- the entries ------------------------------------------------------------

    static int lines_of(int kind) {
        // The bounds must match the branches of business_entry, which relies on these counts to
        // land on the requested total. They also set the mix: kind runs from 0 to 99, so each
        // band's width is its percentage.
        if (kind < 30) return 3;  // sale
        if (kind < 38) return 4;  // sale of goods and services
        if (kind < 55) return 3;  // purchase
        if (kind < 71) return 2;  // client payment
        if (kind < 81) return 2;  // supplier payment
        if (kind < 89) return 3;  // counter sale
        if (kind < 92) return 2;  // cash to bank
        if (kind < 98) return 3;  // overheads
        return 2;                 // bank fees
    }

    void business_entry(const Date& date, std::int64_t remaining) {
        int kind = std::uniform_int_distribution<int>(0, 99)(rng_);
        // The last entries make the count exact: never one line short.
        if (remaining < lines_of(kind) || remaining - lines_of(kind) == 1) {
            // With 5 lines left and a four-line kind drawn, one line would remain, so a two-line
            // payment (60) is written and 3 are left. Remainders of 2, 3 and 4 map to kinds 60, 0
            // and 30, which fill them exactly.
            const std::int64_t wanted = remaining <= 4 ? remaining : 2;
            kind = wanted == 2 ? 60 : wanted == 3 ? 0 : 30;
        }
        // Net amount shared by the branches: invoices use it whole, while counter sales, deposits
        // and overheads take a fraction of it.
        const std::int64_t ht = amount(5'000, 2'500'000);
        const std::int64_t vat = ht * VAT_PERCENT / 100;
        if (kind < 30) {
            const std::size_t c = skewed(clients_.size());
            // index(3) is non-zero two times in three, so goods are sold twice as often as
            // services.
            const std::string& product =
                index(3) ? goods_[index(goods_.size())] : services_[index(services_.size())];
            client_due_[c] += ht + vat;
            vat_collected_ += vat;
            add(date, "VTE", fmt::format("Facture client {:03d}", c + 1), reference("FAC", date),
                {{clients_[c], ht + vat, 0}, {product, 0, ht}, {"4431", 0, vat}});
        } else if (kind < 38) {
            const std::size_t c = skewed(clients_.size());
            // The division rounds down and goods take the rest, so both parts add up to ht: 500
            // 000 splits into 166 666 and 333 334.
            const std::int64_t part = ht / 3;
            client_due_[c] += ht + vat;
            vat_collected_ += vat;
            add(date, "VTE", fmt::format("Facture client {:03d} (marchandises et pose)", c + 1),
                reference("FAC", date),
                {{clients_[c], ht + vat, 0},
                 {goods_[index(goods_.size())], 0, ht - part},
                 {services_[index(services_.size())], 0, part},
                 {"4431", 0, vat}});
        } else if (kind < 55) {
            const std::size_t s = skewed(suppliers_.size());
            supplier_due_[s] += ht + vat;
            vat_deductible_ += vat;
            add(date, "ACH", fmt::format("Facture fournisseur {:03d}", s + 1),
                reference("FF", date),
                {{purchases_[index(purchases_.size())], ht, 0},
                 {"4452", vat, 0},
                 {suppliers_[s], 0, ht + vat}});
        } else if (kind < 71) {
            const std::size_t c = skewed(clients_.size());
            // The client settles what is due when there is something, else an advance.
            const std::int64_t paid = client_due_[c] > 0 ? client_due_[c] : ht;
            // Ends at zero in both cases: a debt is paid in full, and an advance is not remembered
            // against later invoices.
            client_due_[c] = std::max<std::int64_t>(0, client_due_[c] - paid);
            add(date, "BQ", fmt::format("Règlement client {:03d}", c + 1), reference("VIR", date),
                {{"521", paid, 0}, {clients_[c], 0, paid}});
        } else if (kind < 81) {
            const std::size_t s = skewed(suppliers_.size());
            const std::int64_t paid = supplier_due_[s] > 0 ? supplier_due_[s] : ht;
            supplier_due_[s] = std::max<std::int64_t>(0, supplier_due_[s] - paid);
            add(date, "BQ", fmt::format("Règlement fournisseur {:03d}", s + 1),
                reference("CHQ", date), {{suppliers_[s], paid, 0}, {"521", 0, paid}});
        } else if (kind < 89) {
            const std::int64_t small = ht / 20;
            // small need not be a multiple of 100, so the VAT may round down: 25 005 gives 4 000.
            // The cash line is the sum of both parts, which keeps the entry balanced.
            const std::int64_t small_vat = small * VAT_PERCENT / 100;
            vat_collected_ += small_vat;
            add(date, "CAI", "Vente au comptoir", reference("TC", date),
                {{"571", small + small_vat, 0},
                 {goods_[index(goods_.size())], 0, small},
                 {"4431", 0, small_vat}});
        } else if (kind < 92) {
            add(date, "CAI", "Versement d'espèces en banque", reference("VRS", date),
                {{"521", ht / 4, 0}, {"571", 0, ht / 4}});
        } else if (kind < 98) {
            const std::int64_t cost = ht / 5;
            const std::int64_t cost_vat = cost * VAT_PERCENT / 100;
            vat_deductible_ += cost_vat;
            const std::string& charge = overheads_[index(overheads_.size())];
            add(date, "BQ", fmt::format("Charge {} réglée par banque", charge),
                reference("PRL", date),
                {{charge, cost, 0}, {"4452", cost_vat, 0}, {"521", 0, cost + cost_vat}});
        } else {
            const std::int64_t fee = amount(500, 25'000);
            add(date, "BQ", "Frais bancaires", reference("AGIO", date),
                {{"631", fee, 0}, {"521", 0, fee}});
        }
    }

    // Month end: payroll and its payment, withholdings paid over, VAT return.
    void month_end(const Date& month) {
        // A month end writes at most 15 lines, so stopping below 64 leaves room for ordinary
        // entries to finish the count. The VAT totals are left as they are when it returns here.
        if (shape_.lines - lines_ < 64) return;  // the last lines go to ordinary entries
        const Date day{std::chrono::sys_days{month.year() / month.month() / std::chrono::last}};
        // On a gross of 10 000 000 francs, 500 000 and 1 500 000 are withheld, the employer adds 1
        // 300 000 and 8 000 000 is paid out. Debits and credits both come to 11 300 000.
        const std::int64_t gross = amount(8'000'000, 12'000'000);
        const std::int64_t cnss = gross * 5 / 100;
        const std::int64_t employer = gross * 13 / 100;
        const std::int64_t ipr = gross * 15 / 100;
        const std::int64_t net = gross - cnss - ipr;
        add(day, "OD", "Paie du mois", reference("PAIE", day),
            {{"661", gross, 0},
             {"664", employer, 0},
             {"431", 0, cnss + employer},
             {"447", 0, ipr},
             {"422", 0, net}});
        add(day, "BQ", "Virement des salaires", reference("VIR", day),
            {{"422", net, 0}, {"521", 0, net}});
        add(day, "BQ", "CNSS et IPR du mois", reference("DECL", day),
            {{"431", cnss + employer, 0}, {"447", ipr, 0}, {"521", 0, cnss + employer + ipr}});
        // When deductible VAT is equal or higher, nothing is declared and both totals run on into
        // the next month, which carries the credit forward.
        if (vat_collected_ > vat_deductible_) {
            const std::int64_t due = vat_collected_ - vat_deductible_;
            add(day, "OD", "Déclaration de TVA", reference("TVA", day),
                {{"4431", vat_collected_, 0}, {"4452", 0, vat_deductible_}, {"4441", 0, due}});
            add(day, "BQ", "Paiement de la TVA", reference("TVA", day),
                {{"4441", due, 0}, {"521", 0, due}});
            vat_collected_ = vat_deductible_ = 0;
        }
    }

    // Settles the year's classes 6 to 8 into the result (OD "CLOTURE"), carries
    // the balance-sheet accounts forward to 1 January (AN "A-NOUVEAU"), records
    // the closure and seals it.
    void close_year(int year) {
        std::vector<Line> closing;
        std::int64_t result = 0;  // profit when positive
        // Each net is debit minus credit, and the closing line takes the opposite side to bring it
        // to zero. Sales of 500 (net -500) and purchases of 300 give a debit of 500, a credit of
        // 300 and a result of 200, credited to 131.
        for (const auto& [code, net] : year_income_) {
            if (net == 0) continue;
            closing.push_back(net > 0 ? Line{code, 0, net} : Line{code, -net, 0});
            result -= net;
        }
        closing.push_back(result >= 0 ? Line{"131", 0, result} : Line{"139", -result, 0});
        const Date last_day = std::chrono::year{year} / 12 / 31;
        // Empties the queue first, so that the closing entry and the carry-forward are posted
        // together by the next flush.
        flush();
        add(last_day, "OD", "Clôture de l'exercice", "CLOTURE", closing);
        // Cleared only after the add, which tracks the closing lines as well and brings these nets
        // to zero. The next year then starts with an empty map.
        year_income_.clear();

        std::vector<Line> carry;
        // Only accounts of classes 1 to 5 are carried; the result is among them, already moved to
        // 131 or 139 by the closing entry.
        for (const auto& [code, net] : balances_) {
            if (net == 0 || code[0] > '5') continue;
            carry.push_back(net > 0 ? Line{code, net, 0} : Line{code, 0, -net});
        }
        const Date opening = std::chrono::year{year + 1} / 1 / 1;
        // Passed with track off because balances_ already holds these amounts: a bank balance of 1
        // 000 would otherwise count as 2 000 at the next closing.
        add(opening, "AN", "Report à nouveau", "A-NOUVEAU", carry, false);
        flush();
        // The ids come from the copies flush keeps after posting. Read before that flush, they
        // would be absent or belong to the previous year closed.
        const std::int64_t cloture_id = *posted_closing_.id;
        const std::int64_t anouveaux_id = *posted_carry_.id;

        // The closing feature itself records its closure; the book is written
        // here without it, so the row goes in directly.
        service_.db().execute(
            "INSERT INTO closures (year, closed_at, resultat, cloture_entry_id, anouveaux_entry_id)"
            " VALUES (?, ?, ?, ?, ?)",
            year, fmt::format("{}-01-01 10:00:00", year + 1), result, cloture_id, anouveaux_id);
        // Sealing comes last, once both entries and the closure row are in the book.
        service::seal_year(service_, year);
    }

    // Queues one entry and updates the counters. With track off, the lines still count towards the
    // totals but leave the balances and the year's income alone.
    void add(const Date& date, const char* journal, std::string description, std::string ref,
             const std::vector<Line>& lines, bool track = true) {
        JournalEntry entry;
        entry.entry_date = date;
        entry.journal_code = journal;
        entry.reference = std::move(ref);
        // Derived from the entry date instead of the clock, so the time of the run does not show
        // in the entry.
        entry.created_at = domain::iso_date(date) + "T10:00:00";
        entry.lines.reserve(lines.size());
        std::size_t count = 0;
        for (const auto& line : lines) {
            if (line.debit == 0 && line.credit == 0) continue;  // e.g. no deductible VAT yet
            ++count;
            entry.lines.emplace_back(line.account, description, line.debit, line.credit);
            ++line_counts_[line.account];
            if (!track) continue;
            balances_[line.account] += line.debit - line.credit;
            if (line.account[0] >= '6' && line.account[0] <= '8')
                year_income_[line.account] += line.debit - line.credit;
        }
        // Moved only after the loop, since every line takes the same description.
        entry.description = std::move(description);
        // Uses the lines kept, not lines.size(), because this total sets both the dates and the
        // end of the run.
        lines_ += static_cast<std::int64_t>(count);
        ++entries_;
        pending_.push_back(std::move(entry));
        if (pending_.size() >= BATCH) flush();
    }

    void flush() {
        // An empty queue is a no-op, so callers may flush at any point.
        if (pending_.empty()) return;
        service_.repo().post_batch(pending_);
        for (const auto& entry : pending_) {
            // Copies are taken after post_batch and before the clear, as close_year needs the ids
            // of these two entries. Both are recognised by journal and reference, so those
            // literals must match the ones close_year passes.
            if (entry.journal_code == "OD" && entry.reference == "CLOTURE") posted_closing_ = entry;
            if (entry.journal_code == "AN" && entry.reference == "A-NOUVEAU") posted_carry_ = entry;
        }
        pending_.clear();
    }

    service::LedrinoService& service_;
    const BookShape& shape_;
    std::mt19937_64 rng_;
    std::vector<std::string> clients_, suppliers_, goods_, services_, purchases_, overheads_;
    std::vector<std::int64_t> client_due_, supplier_due_;
    // Ordered maps, so closing and carry-forward lines come out in code order. Both hold debit
    // minus credit: positive means a debit balance.
    std::map<std::string, std::int64_t> balances_, year_income_;
    std::unordered_map<std::string, std::int64_t> line_counts_;
    // VAT since the last return written; both go back to zero together.
    std::int64_t vat_collected_ = 0, vat_deductible_ = 0;
    std::vector<JournalEntry> pending_;
    JournalEntry posted_closing_, posted_carry_;
    std::size_t accounts_ = 0;
    std::int64_t lines_ = 0, entries_ = 0, references_ = 0;
};

}  // namespace

// Puts the data and machine folders under the given folder, so books in different folders share
// neither. It only builds the options and creates nothing.
service::ServiceOptions book_options(const fs::path& folder) {
    service::ServiceOptions options;
    options.data_dir = folder / "ledrino_data";
    options.machine_dir = folder / ".machine";
    return options;
}

// Throws on fewer than 1 000 lines, on less than one year, or when the folder already holds a
// book. That last test runs before the service opens, so an existing book is left untouched. A
// closed_years of zero or less closes no year.
BookSummary generate_book(const fs::path& folder, const BookShape& shape) {
    if (shape.lines < 1000) throw std::invalid_argument("at least 1000 lines");
    if (shape.years < 1) throw std::invalid_argument("at least one year");
    const service::ServiceOptions options = book_options(folder);
    if (fs::exists(options.data_dir / "ledrino.db"))
        throw std::runtime_error(options.data_dir.string() + " already holds a book");
    service::LedrinoService service(options);
    BookSummary summary = BookWriter(service, shape).run();
    service.close();  // writes config.json with the chain recorded, folds the log back
    return summary;
}

}  // namespace ledrino::bench
