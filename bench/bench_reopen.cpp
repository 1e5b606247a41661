// Reopening a closed year, as the year-end panel runs it, against one walk of
// the whole integrity chain (what the reopening cannot do without).
//
//   bench_reopen <dossier> <année>     reopens the year of <dossier>/ledrino_data
//   bench_reopen <dossier> verifier    walks the chain once
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "book_generator.hpp"
#include "data/repository.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"

int main(int argc, char** argv) {
    using namespace ledrino;
    if (argc != 3) {
        std::fprintf(stderr, "usage : bench_reopen <dossier> <année>|verifier\n");
        return 2;
    }
    try {
        service::LedrinoService service(bench::book_options(argv[1]));
        const std::string what = argv[2];
        if (what == "verifier") {
            const data::ChainStatus chain = service.repo().verify_chain();
            fmt::print("chaîne : {} écritures, {}\n", chain.checked,
                       chain.ok ? "intacte" : "ROMPUE");
            service.close();
            return chain.ok ? 0 : 1;
        }
        service::YearEnd(service).reopen_exercice(std::stoi(what));
        fmt::print("exercice {} réouvert\n", what);
        service.close();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reopen : %s\n", e.what());
        return 1;
    }
}
