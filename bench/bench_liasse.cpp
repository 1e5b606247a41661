// The year's financial-statements return (LIASSE) built from the book and
// written as its sealed filing package, as one process: what `run.py` times
// against `ledrino etats` on the same year of the same book.
//
//   bench_liasse <dossier> <année>
//
// The book is <dossier>/ledrino_data; the package goes to <dossier>/liasse.
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "service/declarations.hpp"
#include "service/ledrino_service.hpp"

int main(int argc, char** argv) {
    using namespace ledrino;
    if (argc < 3) {
        std::fprintf(stderr, "usage : bench_liasse <dossier> <année>\n");
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        const int year = std::stoi(argv[2]);
        service::LedrinoService service(bench::book_options(folder));
        const auto start = bench::Clock::now();
        service::Declarations returns(service);
        const auto liasse = returns.declaration("LIASSE", year);
        const auto built = bench::seconds_since(start);
        const auto package = returns.declaration_package(liasse, folder / "liasse");
        fmt::print("LIASSE {} : construite en {:.3f} s, dossier scellé en {:.3f} s ({})\n", year,
                   built, bench::seconds_since(start), package.hash.substr(0, 12));
        service.close();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_liasse : %s\n", e.what());
        return 1;
    }
}
