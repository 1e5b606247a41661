// A book of customers for the schedule and the statements of account.
//
//   bench_tiers fill <folder> [customers] [lines]
//
// writes into <folder>/ledrino_data a book of `customers` customer sub-accounts
// of 411 (default 5 000) and `lines` customer lines (default 300 000): sales
// with a due date 30 days on (the customer, the revenue and the VAT) and, for
// about two sales in five, a payment through the bank. Nothing is lettered, so
// every customer line is open for the schedule. Entries go through the store's
// batch posting, numbered and chained. Prints the busiest customer and its
// number of lines: "busiest=<code> busiest_lines=<n>".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

domain::Date day_of(std::int64_t i, int offset = 0) {
    const auto base = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
    return domain::Date{base + std::chrono::days{(i / 200) % 700 + offset}};
}

int fill(const fs::path& folder, int customers, std::int64_t lines) {
    service::LedrinoService service(bench::book_options(folder));
    data::Database& db = service.db();
    {
        data::Transaction tx(db);
        for (int c = 0; c < customers; ++c) {
            const std::string code = fmt::format("411{:04}", c + 1);
            db.execute("INSERT INTO accounts (code, name, side) VALUES (?, ?, 'D')", code,
                       fmt::format("Client {}", c + 1));
            db.execute("INSERT INTO tiers (code, kind, name) VALUES (?, 'client', ?)", code,
                       fmt::format("Client {}", c + 1));
        }
        tx.commit();
    }
    std::map<std::string, std::int64_t> per_customer;
    std::vector<domain::JournalEntry> pending;
    std::uint64_t seed = 20250101;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    std::int64_t written = 0;
    for (std::int64_t i = 0; written < lines; ++i) {
        // A few customers buy far more than the others.
        const std::uint64_t pick = next();
        const int customer = pick % 10 == 0 ? static_cast<int>(pick % 50)
                                            : static_cast<int>(pick % static_cast<unsigned>(customers));
        const std::string code = fmt::format("411{:04}", customer + 1);
        const std::int64_t ht = 10'000 + static_cast<std::int64_t>(next() % 5'000'000);
        const std::int64_t vat = ht * 16 / 100;
        domain::JournalEntry sale;
        sale.entry_date = day_of(i);
        sale.due_date = day_of(i, 30);
        sale.journal_code = "VTE";
        sale.reference = fmt::format("FAC-{}", i + 1);
        sale.description = fmt::format("Facture {}", i + 1);
        sale.lines = {domain::EntryLine(code, "", ht + vat, 0), domain::EntryLine("701", "", 0, ht),
                      domain::EntryLine("4431", "", 0, vat)};
        pending.push_back(std::move(sale));
        ++written;
        ++per_customer[code];
        if (written < lines && next() % 5 < 2) {
            domain::JournalEntry payment;
            payment.entry_date = day_of(i, 20);
            payment.journal_code = "BQ";
            payment.reference = fmt::format("VIR-{}", i + 1);
            payment.description = fmt::format("Règlement facture {}", i + 1);
            payment.lines = {domain::EntryLine("521", "", ht + vat, 0),
                             domain::EntryLine(code, "", 0, ht + vat)};
            pending.push_back(std::move(payment));
            ++written;
            ++per_customer[code];
        }
        if (pending.size() >= 20'000) {
            service.repo().post_batch(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) service.repo().post_batch(pending);
    service.close();
    std::string busiest;
    std::int64_t most = 0;
    for (const auto& [code, count] : per_customer)
        if (count > most) {
            busiest = code;
            most = count;
        }
    fmt::print("customers={} lines={} busiest={} busiest_lines={}\n", customers, written, busiest,
               most);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3 || std::string(argv[1]) != "fill") {
            std::fprintf(stderr, "usage: bench_tiers fill <folder> [customers] [lines]\n");
            return 2;
        }
        const int customers = argc > 3 ? std::stoi(argv[3]) : 5'000;
        const std::int64_t lines = argc > 4 ? std::stoll(argv[4]) : 300'000;
        return fill(argv[2], customers, lines);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tiers: %s\n", e.what());
        return 1;
    }
}
