// The activity report, the twelve months' result and the dashboard's figures
// (and, apart, its schedule alerts) of one year on a generated book, each against a plain aggregate
// of the same lines through the same connection.
//
//   bench_activity <dossier> <année>
//
// The book is <dossier>/ledrino_data/ledrino.db (written by bench_generate_book).
// Prints the best of five runs of each, and its ratio to its baseline.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "data/book_database.hpp"
#include "data/sqlite.hpp"
#include "reports/activity.hpp"
#include "reports/series.hpp"
#include "service/dashboard.hpp"

namespace {

using namespace ledrino;

// Times the yearly reports against bare SQL sums over the same entry lines, and the dashboard on
// its own. The two reports and their baselines share the one connection main opens, while the
// dashboard is given the path of the file. Each measure is a lambda run by best_of, which keeps
// the shortest run because the longer ones carry outside noise; a count of zero would give back
// the starting 1e9. The lambdas add a figure from their result to one common sum, written out at
// the end.
double best_of(int runs, const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = bench::Clock::now();
        work();
        best = std::min(best, bench::seconds_since(start));
    }
    return best;
}

// A ratio equal to the target counts as reached: 0.30 s against 0.20 s gives 1.50, within a target
// of 2. The target is shown without decimals, so pass a whole number.
void print(const std::string& name, double seconds, const std::string& baseline, double base,
           double target) {
    const double ratio = seconds / base;
    fmt::print("{} : {:.4f} s ; {} : {:.4f} s ; rapport {:.2f} (objectif ≤ {:.0f}{})\n", name,
               seconds, baseline, base, ratio, target, ratio <= target ? "" : ", NON atteint");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3) {
            std::fprintf(stderr, "usage: bench_activity <dossier> <année>\n");
            return 2;
        }
        const std::filesystem::path file =
            std::filesystem::path(argv[1]) / "ledrino_data" / "ledrino.db";
        // A year that does not start with a number makes stoi throw, which ends in the handler
        // below with status 1; missing arguments give 2.
        const int year = std::stoi(argv[2]);
        data::Database db = data::connect(file);
        std::int64_t sink = 0;  // keeps the work observable

        const double activity =
            best_of(5, [&] { sink += reports::activity_report(db, year).resultat.current; });
        // Preparing, binding and reading to the last row all fall inside the timed work. For 2025
        // the bounds are 2024-01-01 and 2025-12-31; ISO dates compare as text in calendar order.
        const double two_years = best_of(5, [&] {
            data::Statement st = db.prepare(
                "SELECT l.account_code, sum(l.debit), sum(l.credit) FROM entries e"
                " JOIN entry_lines l ON l.entry_id = e.id"
                " WHERE e.entry_date >= ? AND e.entry_date <= ? GROUP BY 1");
            st.bind_text(1, fmt::format("{}-01-01", year - 1));
            st.bind_text(2, fmt::format("{}-12-31", year));
            while (st.step()) sink += st.get_int64(1);
        });
        print(fmt::format("activity_report({})", year), activity,
              "GROUP BY compte des lignes des deux années", two_years, 2);

        const double pnl = best_of(5, [&] { sink += reports::monthly_pnl(db, year).resultat[11]; });
        // The first seven characters of an ISO date give its month, 2025-03 for 2025-03-14, so the
        // year yields at most twelve groups.
        const double by_month = best_of(5, [&] {
            data::Statement st = db.prepare(
                "SELECT substr(e.entry_date, 1, 7), sum(l.debit), sum(l.credit) FROM entries e"
                " JOIN entry_lines l ON l.entry_id = e.id"
                " WHERE e.entry_date >= ? AND e.entry_date <= ? GROUP BY 1");
            st.bind_text(1, fmt::format("{}-01-01", year));
            st.bind_text(2, fmt::format("{}-12-31", year));
            while (st.step()) sink += st.get_int64(1);
        });
        print(fmt::format("monthly_pnl({})", year), pnl, "GROUP BY mois des lignes de l'année",
              by_month, 2);

        service::DashboardRequest request;
        request.database = file;
        request.year = year;
        request.today =
            domain::Date{std::chrono::year{year}, std::chrono::month{12}, std::chrono::day{31}};
        // Timed apart from the five repeats, which may find data already cached; the one-second
        // verdict below rests on this first run, not on the best.
        const double first = best_of(1, [&] { sink += service::load_dashboard(request).treasury; });
        const double dashboard =
            best_of(5, [&] { sink += service::load_dashboard(request).treasury; });
        fmt::print(
            "chiffres et graphiques du tableau de bord {} (connexion propre) : premier {:.4f} s, "
            "meilleur {:.4f} s (objectif ≤ 1 s{})\n",
            year, first, dashboard, first <= 1.0 ? "" : ", NON atteint");
        const double alerts =
            best_of(1, [&] { sink += service::load_dashboard_alerts(request).overdue_total; });
        fmt::print("alertes de l'échéancier (lues à part, après les graphiques) : {:.4f} s\n",
                   alerts);
        // Sent to stderr so that stdout carries only the figures.
        std::fprintf(stderr, "%lld\n", static_cast<long long>(sink));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_activity: %s\n", error.what());
        return 1;
    }
}
