// Writes a realistic book for the benchmarks.
//
//   bench_generate_book <dossier> <lignes> [--annees N] [--clos N] [--debut AAAA]
//
// The book goes to <dossier>/ledrino_data/ledrino.db with its config.json, as
// the command line started in <dossier> opens it; the summary line printed at
// the end (key=value) is read by the benchmark driver.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"

int main(int argc, char** argv) {
    using namespace ledrino;
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage : bench_generate_book <dossier> <lignes> [--annees N] [--clos N] "
                     "[--debut AAAA]\n");
        return 2;
    }
    try {
        bench::BookShape shape;
        shape.lines = std::stoll(argv[2]);
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            const int value = std::stoi(argv[i + 1]);
            if (option == "--annees")
                shape.years = value;
            else if (option == "--clos")
                shape.closed_years = value;
            else if (option == "--debut")
                shape.first_year = value;
            else
                throw std::invalid_argument("option inconnue : " + option);
        }
        const auto start = bench::Clock::now();
        const bench::BookSummary book = bench::generate_book(argv[1], shape);
        fmt::print(
            "book={} entries={} lines={} accounts={} last_year={} busiest={} "
            "busiest_lines={} seconds={:.2f}\n",
            book.database.string(), book.entries, book.lines, book.accounts, book.last_year,
            book.busiest_account, book.busiest_lines, bench::seconds_since(start));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_generate_book : %s\n", e.what());
        return 1;
    }
}
