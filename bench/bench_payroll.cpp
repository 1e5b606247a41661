// Payroll speed.
//
//   bench_payroll [N]   on fresh books of N employees (default 2 000): one
//                       month's payslips computed, posted and paid through the
//                       service (each step one transaction for the whole
//                       month), the book opened and closed around it; against
//                       the same 2 N entries posted through the store, one by
//                       one and as one batch
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "data/payslip_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/payroll.hpp"
#include "domain/tax.hpp"
#include "service/ledrino_service.hpp"
#include "service/payroll.hpp"

namespace fs = std::filesystem;
using namespace ledrino;
namespace payroll = domain::payroll;

namespace {

using bench::Clock;
using bench::seconds_since;

// Salaries climb in steps of 137 000 and start again after 700 employees: index 0 earns 15 000
// 000, index 699 earns 110 763 000, index 700 earns 15 000 000 again.
std::int64_t salary_of(int i) {
    return 15'000'000 + 137'000 * (i % 700);
}

// Depends on the index alone, so hire and same_entries describe the same people and both sides of
// the comparison carry the same amounts. Dependents cycle through 0 to 5, and one employee in five
// has 2.0 parts: index 5 gives "Salarié 00006" with 5 dependents and 2.0 parts. The id is left
// unset.
payroll::Employee employee_of(int i) {
    return {.name = fmt::format("Salarié {:05}", i + 1),
            .base_salary = salary_of(i),
            .dependents = i % 6,
            .parts = i % 5 ? 1.0 : 2.0};
}

// Fills the book through the store in one transaction, outside the timings. The book is closed at
// the end so that through_service can time its own opening of it.
void hire(const fs::path& folder, int n) {
    service::LedrinoService service(bench::book_options(folder));
    data::Database& db = service.db();
    data::Transaction tx(db);
    data::PayslipStore store(db);
    for (int i = 0; i < n; ++i) store.insert_employee(employee_of(i));
    tx.commit();
    service.close();
}

// Seconds. The field whole also covers opening and closing the book, so it exceeds the sum of the
// three steps.
struct Timings {
    double generate = 0, post = 0, pay = 0, whole = 0;
};

Timings through_service(const fs::path& folder) {
    Timings t;
    const auto start = Clock::now();
    service::LedrinoService service(bench::book_options(folder));
    service::Payroll pay(service);
    auto step = Clock::now();
    // The number of payslips generated is the reference: posting and payment must each report the
    // same number, otherwise the run throws instead of printing a time for partial work.
    const int done = pay.generate_month(2025, 3).done;
    t.generate = seconds_since(step);
    step = Clock::now();
    if (pay.post_month(2025, 3).done != done) throw std::runtime_error("posting incomplete");
    t.post = seconds_since(step);
    step = Clock::now();
    // Same treasury account and payment date as the entries built in same_entries. Changing one
    // without the other would make the two sides post different entries.
    if (pay.pay_month(2025, 3, "521", domain::make_date(2025, 4, 2)).done != done)
        throw std::runtime_error("payment incomplete");
    t.pay = seconds_since(step);
    service.close();
    t.whole = seconds_since(start);
    return t;
}

// The payroll and payment entries of the same payslips, built beforehand.
std::vector<domain::JournalEntry> same_entries(int n) {
    // This book only supplies the social parameters and the tax scale in force on 1 March 2025. No
    // entry is posted to it.
    service::LedrinoService scratch(bench::book_options(bench::fresh_folder("payroll-scale")));
    service::Payroll pay(scratch);
    const auto social = pay.social_params(*domain::make_date(2025, 3, 1));
    const auto scale = pay.ipr_scale(*domain::make_date(2025, 3, 1));
    std::vector<domain::JournalEntry> entries;
    for (int i = 0; i < n; ++i) {
        payroll::Employee e = employee_of(i);
        e.id = i + 1;
        const payroll::Payslip p = payroll::compute_payslip(e, 2025, 3, 0, social, scale);
        entries.push_back(payroll::payroll_entry(p, e.name, domain::OHADA_CODES));
    }
    // A second pass puts all the payments after all the payroll entries, the order in which the
    // service posts and then pays the month. With 2 000 employees, positions 0 to 1999 are payroll
    // entries and 2000 to 3999 are payments.
    for (int i = 0; i < n; ++i) {
        payroll::Employee e = employee_of(i);
        const payroll::Payslip p = payroll::compute_payslip(e, 2025, 3, 0, social, scale);
        entries.push_back(
            payroll::payment_entry(p, e.name, "422", "521", *domain::make_date(2025, 4, 2)));
    }
    return entries;
}

// Takes the entries by value because both posting calls are given modifiable entries: each run
// then starts from the list as it was built. Opening and closing the book stay outside the clock.
double through_store(const fs::path& folder, std::vector<domain::JournalEntry> entries,
                     bool batch) {
    service::LedrinoService service(bench::book_options(folder));
    data::Repository& repo = service.repo();
    const auto start = Clock::now();
    if (batch) {
        repo.post_batch(entries);
    } else {
        for (auto& e : entries) repo.post(e);
    }
    const double seconds = seconds_since(start);
    service.close();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int n = argc > 1 ? std::stoi(argv[1]) : 2'000;
        const fs::path folder = bench::fresh_folder("payroll");
        // The three runs use separate subfolders, so none of them posts into a book already filled
        // by another. Hiring has to come before through_service, which opens the same folder.
        hire(folder / "service", n);
        const Timings t = through_service(folder / "service");
        const auto entries = same_entries(n);
        const double one_by_one = through_store(folder / "store", entries, false);
        const double batch = through_store(folder / "batch", entries, true);
        // Leaves out opening and closing, as through_store does, so the ratios compare like with
        // like: 1.2 s of work against a 0.4 s batch prints 3.00, just within the target.
        const double work = t.generate + t.post + t.pay;
        fmt::print("employees               : {}\n", n);
        fmt::print("generate / post / pay   : {:.3f} / {:.3f} / {:.3f} s\n", t.generate, t.post,
                   t.pay);
        fmt::print(
            "month through service   : {:.3f} s (opened and closed: {:.3f} s; target <= 5)\n", work,
            t.whole);
        fmt::print("same {} entries (store) : {:.3f} s one by one, {:.3f} s as one batch\n",
                   entries.size(), one_by_one, batch);
        fmt::print(
            "ratio service / store   : {:.2f} against one by one, {:.2f} against the batch "
            "(target <= 3)\n",
            work / one_by_one, work / batch);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_payroll: %s\n", e.what());
        return 1;
    }
    return 0;
}
