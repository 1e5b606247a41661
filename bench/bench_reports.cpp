// Report speed and memory on a large book: one million entry lines over five
// years (about three hundred accounts, sales with VAT, purchases, bank and cash
// movements, years 2021-2024 closed with their carry-forwards), against the
// plain "sum per account" query measured in the same run.
//
//   bench_reports [folder]   the book is written to folder/ledrino.db (a fresh
//                            temporary folder when none is given) and reused
//                            when it already holds entries.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "data/book_database.hpp"
#include "data/sqlite.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/statements.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

constexpr std::int64_t TARGET_LINES = 1'000'000;
constexpr int FIRST_YEAR = 2021;
constexpr int LAST_YEAR = 2025;

// --- memory ------------------------------------------------------------------

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size (Linux 4.0+); false when the kernel refuses.
bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

long peak_rss_kib() {
    const long hwm = status_kib("VmHWM");
    if (hwm >= 0) return hwm;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// --- book generation ---------------------------------------------------------

struct GenLine {
    std::string code;
    std::int64_t debit;
    std::int64_t credit;
};

class Generator {
public:
    explicit Generator(data::Database& db) : db_(db), rng_(20250101) {}

    void run() {
        data::Transaction tx(db_);
        entry_insert_ = db_.prepare(
            "INSERT INTO entries (entry_date, journal_code, description, reference, entry_number,"
            " created_by) VALUES (?, ?, ?, ?, ?, 'bench')");
        line_insert_ = db_.prepare(
            "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit)"
            " VALUES (?, ?, ?, ?, ?)");
        make_chart();

        post("2021-01-01", "AN", "Bilan initial", "BILAN-INITIAL",
             {{"521", 50'000'000'00, 0}, {"571", 2'000'000'00, 0}, {"101", 0, 52'000'000'00}});

        const auto first = std::chrono::sys_days{std::chrono::year{FIRST_YEAR} / 1 / 1};
        const auto last = std::chrono::sys_days{std::chrono::year{LAST_YEAR} / 12 / 31};
        const auto days = (last - first).count() + 1;
        const std::int64_t expected_entries = TARGET_LINES * 10 / 26;
        int year = FIRST_YEAR;
        for (std::int64_t k = 0; lines_ < TARGET_LINES; ++k) {
            const auto offset = std::min<std::int64_t>(k * days / expected_entries, days - 1);
            const std::chrono::year_month_day date{first + std::chrono::days{offset}};
            const int y = static_cast<int>(date.year());
            while (y > year) close_year(year++);
            business_entry(fmt::format("{:04d}-{:02d}-{:02d}", y,
                                       static_cast<unsigned>(date.month()),
                                       static_cast<unsigned>(date.day())));
        }
        entry_insert_ = {};
        line_insert_ = {};
        tx.commit();
    }

    std::int64_t lines() const { return lines_; }
    std::int64_t entries() const { return entries_; }

private:
    void make_chart() {
        auto account = [this](const std::string& code, const std::string& name) {
            db_.execute("INSERT OR IGNORE INTO accounts (code, name, side) VALUES (?, ?, 'M')",
                        code, name);
        };
        for (int i = 1; i <= 200; ++i) {
            clients_.push_back(fmt::format("411{:04d}", i));
            account(clients_.back(), fmt::format("Client {}", i));
        }
        for (int i = 1; i <= 80; ++i) {
            suppliers_.push_back(fmt::format("401{:04d}", i));
            account(suppliers_.back(), fmt::format("Fournisseur {}", i));
        }
        for (int i = 1; i <= 9; ++i) {
            products_.push_back(fmt::format("701{}", i));
            account(products_.back(), fmt::format("Ventes de marchandises {}", i));
        }
        for (int i = 1; i <= 9; ++i) {
            purchases_.push_back(fmt::format("601{}", i));
            account(purchases_.back(), fmt::format("Achats de marchandises {}", i));
        }
        expenses_ = {"605", "6061", "622", "624", "627", "6281", "641", "6611"};
        for (const auto& code : expenses_) account(code, "Charge " + code);
        for (const char* code : {"4431", "4452", "521", "571", "101", "131", "139", "661", "706"})
            account(code, std::string("Compte ") + code);
    }

    std::int64_t amount(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng_) * 100;
    }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng_)];
    }

    void business_entry(const std::string& date) {
        const int kind = std::uniform_int_distribution<int>(0, 99)(rng_);
        const std::int64_t ht = amount(10'000, 2'000'000);
        const std::int64_t tva = ht * 16 / 100;
        if (kind < 30) {
            post(date, "VTE", "Facture client", next_ref("FAC"),
                 {{pick(clients_), ht + tva, 0}, {pick(products_), 0, ht}, {"4431", 0, tva}});
        } else if (kind < 50) {
            post(date, "ACH", "Facture fournisseur", next_ref("FF"),
                 {{pick(purchases_), ht, 0}, {"4452", tva, 0}, {pick(suppliers_), 0, ht + tva}});
        } else if (kind < 68) {
            post(date, "BQ", "Règlement client", next_ref("VIR"),
                 {{"521", ht, 0}, {pick(clients_), 0, ht}});
        } else if (kind < 80) {
            post(date, "BQ", "Règlement fournisseur", next_ref("CHQ"),
                 {{pick(suppliers_), ht, 0}, {"521", 0, ht}});
        } else if (kind < 90) {
            post(date, "CAI", "Vente au comptoir", next_ref("RC"),
                 {{"571", ht + tva, 0}, {pick(products_), 0, ht}, {"4431", 0, tva}});
        } else if (kind < 94) {
            post(date, "CAI", "Versement en banque", next_ref("VRS"),
                 {{"521", ht, 0}, {"571", 0, ht}});
        } else if (kind < 98) {
            post(date, "BQ", "Frais", next_ref("PRL"),
                 {{pick(expenses_), ht / 10, 0}, {"521", 0, ht / 10}});
        } else {
            post(date, "BQ", "Salaires", next_ref("PAIE"), {{"661", ht, 0}, {"521", 0, ht}});
        }
    }

    std::string next_ref(const char* prefix) { return fmt::format("{}-{}", prefix, ++refs_); }

    // Settles the year's classes 6 to 8 into the result and carries the
    // balance-sheet accounts forward to 1 January.
    void close_year(int year) {
        std::vector<GenLine> closing;
        std::int64_t result = 0;
        for (const auto& [code, net] : year_income_) {
            if (net == 0) continue;
            closing.push_back(net > 0 ? GenLine{code, 0, net} : GenLine{code, -net, 0});
            result -= net;
        }
        closing.push_back(result >= 0 ? GenLine{result >= 0 ? "131" : "139", 0, result}
                                      : GenLine{"139", -result, 0});
        post(fmt::format("{}-12-31", year), "OD", "Clôture de l'exercice", "CLOTURE", closing);
        year_income_.clear();

        std::vector<GenLine> carry;
        for (const auto& [code, net] : balances_) {
            if (net == 0 || code[0] > '5') continue;
            carry.push_back(net > 0 ? GenLine{code, net, 0} : GenLine{code, 0, -net});
        }
        post_untracked(fmt::format("{}-01-01", year + 1), "AN", "Réouverture — à-nouveaux",
                       "A-NOUVEAU", carry);
    }

    void post(const std::string& date, const char* journal, const char* description,
              const std::string& reference, const std::vector<GenLine>& lines) {
        for (const auto& line : lines) {
            balances_[line.code] += line.debit - line.credit;
            if (line.code[0] >= '6' && line.code[0] <= '8')
                year_income_[line.code] += line.debit - line.credit;
        }
        post_untracked(date, journal, description, reference, lines);
    }

    // A carry-forward repeats history: it changes no running balance.
    void post_untracked(const std::string& date, const char* journal, const char* description,
                        const std::string& reference, const std::vector<GenLine>& lines) {
        ++entries_;
        entry_insert_.reset();
        entry_insert_.bind_all(date, journal, description, reference,
                               fmt::format("ECR-{}-{:06d}", date.substr(0, 4), entries_));
        entry_insert_.run();
        const std::int64_t id = db_.last_insert_rowid();
        for (const auto& line : lines) {
            line_insert_.reset();
            line_insert_.bind_all(id, line.code, "", line.debit, line.credit);
            line_insert_.run();
            ++lines_;
        }
    }

    data::Database& db_;
    std::mt19937_64 rng_;
    data::Statement entry_insert_, line_insert_;
    std::vector<std::string> clients_, suppliers_, products_, purchases_, expenses_;
    std::map<std::string, std::int64_t> balances_, year_income_;
    std::int64_t lines_ = 0, entries_ = 0, refs_ = 0;
};

// --- timing ------------------------------------------------------------------

struct Measure {
    double seconds = 0;        // best of the runs
    long peak_kib = 0;         // peak resident size during the runs (with mapped file pages)
    long sqlite_peak_kib = 0;  // peak of the engine's own heap: page cache, sorters
};

Measure measure(const std::function<void()>& work, int runs = 3) {
    const bool reset = reset_peak_rss();
    sqlite3_int64 current = 0, highwater = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highwater, 1);
    Measure m{1e300, 0, 0};
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        m.seconds =
            std::min(m.seconds,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    m.peak_kib = reset ? peak_rss_kib() : -1;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highwater, 0);
    m.sqlite_peak_kib = static_cast<long>(highwater / 1024);
    return m;
}

void print(const std::string& name, const Measure& m, double baseline, const std::string& note = {},
           double target = 0) {
    std::string ratio;
    if (baseline > 0)
        ratio = target > 0
                    ? fmt::format("{:6.2f}x (target <= {:.0f}x)", m.seconds / baseline, target)
                    : fmt::format("{:6.2f}x", m.seconds / baseline);
    fmt::print("{:<42} {:7.3f} s  {:<26} RSS {:>6} KiB  engine {:>6} KiB  {}\n", name, m.seconds,
               ratio, m.peak_kib, m.sqlite_peak_kib, note);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path folder;
        bool temporary = false;
        if (argc > 1) {
            folder = argv[1];
            fs::create_directories(folder);
        } else {
            std::string pattern = (fs::temp_directory_path() / "ledrino-bench-XXXXXX").string();
            if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            folder = pattern;
            temporary = true;
        }
        const fs::path file = folder / "ledrino.db";

        {
            data::Database db = data::connect(file);
            data::init_db(db);
            const auto existing =
                db.query_value<std::int64_t>("SELECT count(*) FROM entry_lines").value_or(0);
            if (existing == 0) {
                const auto t0 = std::chrono::steady_clock::now();
                Generator generator(db);
                generator.run();
                fmt::print(
                    "generated {} entries, {} lines in {:.1f} s\n", generator.entries(),
                    generator.lines(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            } else {
                fmt::print("reusing the book of {} lines in {}\n", existing, file.string());
            }
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }

        // A fresh connection, as a report request of the program would find it.
        data::Database db = data::connect(file);
        fmt::print("book {} ({:.0f} MiB), {} accounts\n", file.string(),
                   static_cast<double>(fs::file_size(file)) / (1 << 20),
                   db.query_value<std::int64_t>("SELECT count(*) FROM accounts").value_or(0));
        fmt::print("resident size before the reports: {} KiB (anonymous {} KiB)\n\n",
                   status_kib("VmRSS"), status_kib("RssAnon"));

        std::string busiest;
        std::int64_t busiest_lines = 0;
        {
            data::Statement st = db.prepare(
                "SELECT account_code, count(*) FROM entry_lines GROUP BY account_code"
                " ORDER BY 2 DESC LIMIT 1");
            if (st.step()) {
                busiest = st.get_text(0);
                busiest_lines = st.get_int64(1);
            }
        }

        std::int64_t sink = 0;  // keeps the work observable
        const Measure baseline = measure([&] {
            data::Statement st = db.prepare(
                "select account_code, sum(debit), sum(credit) from entry_lines group by "
                "account_code");
            while (st.step()) sink += st.get_int64(1);
        });
        print("baseline: sum per account (no scope)", baseline, 0);

        const Measure tb = measure(
            [&] { sink += reports::trial_balance(db, reports::Scope::all()).total_debit(); });
        print("trial_balance(all periods)", tb, baseline.seconds, "", 2);

        const Measure tb_year =
            measure([&] { sink += reports::trial_balance(db, LAST_YEAR).total_debit(); });
        print(fmt::format("trial_balance({})", LAST_YEAR), tb_year, baseline.seconds);

        const Measure etats = measure([&] {
            sink += reports::sig(db, LAST_YEAR).resultat_net;
            sink += reports::bilan(db, LAST_YEAR).total_actif();
            sink += reports::cash_flow(db, LAST_YEAR).closing();
        });
        print(fmt::format("sig + bilan + cash_flow({})", LAST_YEAR), etats, baseline.seconds, "",
              3);

        const Measure combined = measure([&] {
            const auto s = reports::financial_statements(db, LAST_YEAR);
            sink += s.sig.resultat_net + s.bilan.total_actif() + s.cash_flow.closing();
        });
        print(fmt::format("financial_statements({})", LAST_YEAR), combined, baseline.seconds);

        const Measure cf_all =
            measure([&] { sink += reports::cash_flow(db, reports::Scope::all()).closing(); });
        print("cash_flow(all periods)", cf_all, baseline.seconds);

        const Measure tb_range = measure([&] {
            const reports::Period whole =
                reports::make_period(std::nullopt, fmt::format("{}-01-01", FIRST_YEAR),
                                     fmt::format("{}-12-31", LAST_YEAR));
            sink += reports::trial_balance(db, whole).total_debit();
        });
        print(fmt::format("trial_balance({}-01-01..{}-12-31)", FIRST_YEAR, LAST_YEAR), tb_range,
              baseline.seconds);

        const Measure central_all = measure([&] {
            for (const auto& j : reports::journal_centralisateur(db, reports::Scope::all()))
                sink += j.debit;
        });
        print("journal_centralisateur(all periods)", central_all, baseline.seconds);

        const Measure central = measure([&] {
            for (const auto& j : reports::journal_centralisateur(db, LAST_YEAR)) sink += j.debit;
        });
        print(fmt::format("journal_centralisateur({})", LAST_YEAR), central, baseline.seconds);

        std::int64_t rows = 0;
        const Measure ledger = measure([&] {
            rows = 0;
            reports::grand_livre(db, busiest, reports::Scope::all(), false,
                                 [&](const reports::LedgerLine& line) {
                                     sink += line.running;
                                     ++rows;
                                     return true;
                                 });
        });
        print(fmt::format("grand_livre({}, all periods)", busiest), ledger, baseline.seconds,
              fmt::format("{} rows of {}", rows, busiest_lines));

        const Measure ledger_year = measure([&] {
            rows = 0;
            reports::grand_livre(db, busiest, LAST_YEAR, false,
                                 [&](const reports::LedgerLine& line) {
                                     sink += line.running;
                                     ++rows;
                                     return true;
                                 });
        });
        print(fmt::format("grand_livre({}, {})", busiest, LAST_YEAR), ledger_year, baseline.seconds,
              fmt::format("{} rows", rows));

        const Measure journal = measure([&] {
            rows = 0;
            reports::journal_general(db, reports::Scope::all(), std::nullopt, std::nullopt,
                                     [&](const reports::JournalRow& row) {
                                         sink += row.debit;
                                         ++rows;
                                         return true;
                                     });
        });
        print("journal_general(all periods), streamed", journal, baseline.seconds,
              fmt::format("{} rows", rows));

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        fmt::print(
            "\nprocess peak RSS (getrusage, includes generation): {} KiB; now {} KiB (anonymous {} "
            "KiB)\n",
            usage.ru_maxrss, status_kib("VmRSS"), status_kib("RssAnon"));
        fmt::print("checksum {}\n", sink);

        db.close();
        if (temporary) fs::remove_all(folder);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reports: %s\n", e.what());
        return 1;
    }
}
