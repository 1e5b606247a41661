// Counter till speed.
//
//   bench_till [N]   on fresh books: N till sales in a row through the service
//                    (one transaction each: number, entry, log row), against
//                    the same N entries posted directly through the store; then
//                    what the till's screen reads on opening (the presets and
//                    the 50 latest operations), one customer completion as the
//                    cashier types, and the whole customer picker, on a book
//                    of 100 000 operations and 5 000 customers (default N 10 000)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/receipt.hpp"
#include "domain/till.hpp"
#include "service/ledrino_service.hpp"
#include "service/till.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

// Spreads operation i over 2025 by cycling month and day separately, so i = 30 gives 3 July (30 %
// 12 = 6, 30 % 28 = 2). Days stop at 28, which exists in every month; the result is dereferenced
// without a test and needs a valid date.
domain::Date day_of(int i) {
    return *domain::make_date(2025, 1 + static_cast<unsigned>(i % 12),
                              1 + static_cast<unsigned>(i % 28));
}

// Readies the preset that the sales use: sets its rate to 0.16, keeps its labels, switches it on
// and returns its id. The book must already hold a preset with the key train_ticket, because the
// lookup result is dereferenced directly.
std::int64_t open_ticket_office(service::LedrinoService& service) {
    service::Till till(service);
    const auto preset = *till.preset_by_key("train_ticket");
    till.update_preset(*preset.id, {.key = preset.key,
                                    .label = preset.label,
                                    .unit_label = preset.unit_label,
                                    .tva_rate = 0.16});
    till.set_preset_active(*preset.id, true);
    return *preset.id;
}

// Amounts rise by 100 from one operation to the next, so no two are equal. At 16 % the first one
// splits evenly into 1 000 000 net and 160 000 VAT.
std::int64_t amount_of(int i) {
    return 1'160'000 + 100 * i;
}

// Returns the seconds spent in the sale calls alone: opening the book and preparing the preset
// come before the clock starts.
double sell_through_service(const fs::path& folder, int n) {
    service::LedrinoService service(bench::book_options(folder));
    const std::int64_t preset = open_ticket_office(service);
    service::Till till(service);
    const auto start = Clock::now();
    // Quantities cycle through 1, 2 and 3. Only every fourth sale names a customer; as i is then a
    // multiple of 4, i % 50 is even and 25 different names come up.
    for (int i = 0; i < n; ++i)
        till.sale({.preset_id = preset,
                   .amount_minor = amount_of(i),
                   .quantity = 1 + i % 3,
                   .date = day_of(i),
                   .customer = i % 4 ? "" : fmt::format("Client {}", i % 50)});
    // Read before close, so that the cost of closing the book stays out of the figure.
    const double seconds = seconds_since(start);
    service.close();
    return seconds;
}

// The same entries, built beforehand, posted through the store one by one.
double post_through_store(const fs::path& folder, int n) {
    service::LedrinoService service(bench::book_options(folder));
    const auto lines = domain::till::default_lines("706", "571");
    std::vector<domain::JournalEntry> entries;
    // Entries are built before the clock starts, so the loop further down measures posting only.
    // Dates, amounts and quantities come from the same functions of i as the service run, and the
    // 0.16 must stay equal to the preset's rate for the comparison to hold.
    for (int i = 0; i < n; ++i) {
        const domain::TtcSplit split = domain::split_ttc(amount_of(i), 0.16);
        const std::string label =
            domain::till::operation_label("Billetterie — Train", 1 + i % 3, "billet(s)", "");
        domain::JournalEntry e;
        e.entry_date = day_of(i);
        e.journal_code = "CAI";
        e.description = label;
        e.reference = fmt::format("GCH-2025-{:04}", i + 1);
        e.lines = domain::till::build_posting_lines(domain::till::VENTE, lines, amount_of(i),
                                                    split.ht, split.tva, label);
        entries.push_back(std::move(e));
    }
    data::Repository& repo = service.repo();
    const auto start = Clock::now();
    // One post per entry rather than one batch, to match the service run, where each sale is a
    // transaction of its own.
    for (auto& e : entries) repo.post(e);
    const double seconds = seconds_since(start);
    service.close();
    return seconds;
}

// 100 000 operations and 5 000 customer tiers written as rows in one go.
void fill(service::LedrinoService& service, std::int64_t preset) {
    // Customers and operations share a single transaction, committed after the last row.
    data::Database& db = service.db();
    data::Transaction tx(db);
    for (int c = 0; c < 5'000; ++c) {
        const std::string code = fmt::format("411{:04}", c + 1);
        db.execute("INSERT INTO accounts (code, name, side) VALUES (?, ?, 'D')", code,
                   fmt::format("Client {}", c));
        db.execute("INSERT INTO tiers (code, kind, name) VALUES (?, 'client', ?)", code,
                   fmt::format("Client {}", c));
    }
    // These are operation rows only, with no journal entry behind them and a VAT of 0. One row in
    // three carries a name; since 3 and 700 share no factor, i % 700 still runs through all 700
    // values, from Passant 0 to Passant 699.
    for (int i = 0; i < 100'000; ++i)
        db.execute(
            "INSERT INTO guichet_operations (number, preset_id, op_date, kind, quantity, "
            "amount_minor, tva_minor, currency, rate, customer) VALUES (?, ?, ?, 'vente', 1, ?, "
            "0, 'CDF', 1, ?)",
            fmt::format("GCH-2025-{:06}", i + 1), preset, domain::iso_date(day_of(i)), amount_of(i),
            i % 3 ? std::string() : fmt::format("Passant {}", i % 700));
    tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int n = argc > 1 ? std::stoi(argv[1]) : 10'000;
        // Three separate books live under this folder: service, store and screen. Neither timed
        // run therefore sees rows left by the other, and the screen readings start from a book
        // holding only what fill puts there.
        const fs::path folder = bench::fresh_folder("till");
        const double sold = sell_through_service(folder / "service", n);
        const double posted = post_through_store(folder / "store", n);
        fmt::print("till sales              : {}\n", n);
        fmt::print("sales (service)         : {:.3f} s, {:.0f} sales/s\n", sold, n / sold);
        fmt::print("same entries (store)    : {:.3f} s, {:.0f} entries/s\n", posted, n / posted);
        fmt::print("ratio service / store   : {:.2f} (target <= 1.5)\n", sold / posted);

        service::LedrinoService service(bench::book_options(folder / "screen"));
        const std::int64_t preset = open_ticket_office(service);
        fill(service, preset);
        service::Till till(service);
        // What the screen reads when it opens; customers come only as typed.
        const auto start = Clock::now();
        const auto presets = till.presets();
        const auto all_presets = till.presets(false);
        const auto operations = till.operations(50);
        fmt::print(
            "till screen opening, 100 000 operations, 5 000 customers: {:.3f} s "
            "({} active presets of {}, {} operations; target <= 0.5)\n",
            seconds_since(start), presets.size(), all_presets.size(), operations.size());
        // The texts go from one letter, which can match many names, to nearly complete names of a
        // tier and of a passing customer.
        for (const char* typed : {"a", "al", "Client 12", "Passant 69"}) {
            const auto typing = Clock::now();
            const auto names = till.customers_containing(typed);
            // The empty string is padded to 10 minus the length of the typed text, to align the
            // times: 9 blanks after "a", none after "Passant 69". A text longer than ten
            // characters would wrap the unsigned subtraction.
            fmt::print("customer completion \"{}\"{:<{}}: {:.3f} s ({} names)\n", typed, "",
                       10 - std::string_view(typed).size(), seconds_since(typing), names.size());
        }
        const auto picker = Clock::now();
        const auto customers = till.customers();
        fmt::print("whole customer picker   : {:.3f} s ({} names)\n", seconds_since(picker),
                   customers.size());
        // The next number on that book.
        const auto next = Clock::now();
        const auto sale = till.sale({.preset_id = preset, .amount_minor = 100});
        fmt::print("one more sale on it     : {:.4f} s ({})\n", seconds_since(next), sale.number);
        service.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_till: %s\n", e.what());
        return 1;
    }
    return 0;
}
