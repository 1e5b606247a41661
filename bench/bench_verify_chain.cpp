// Integrity check of a book, as the integrity screen runs it: the book opened
// through the service, the whole chain of entries walked and every sealed
// closure checked again. The exit status is 0 only when everything holds.
//
//   bench_verify_chain <dossier>   the book is <dossier>/ledrino_data
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "book_generator.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"

int main(int argc, char** argv) {
    using namespace ledrino;
    if (argc != 2) {
        std::fprintf(stderr, "usage : bench_verify_chain <dossier>\n");
        return 2;
    }
    try {
        service::LedrinoService service(bench::book_options(argv[1]));
        const service::IntegrityOverview overview = service::integrity_overview(service);
        bool ok = overview.chain.ok;
        fmt::print("chaîne : {} écritures vérifiées, {}\n", overview.chain.checked,
                   overview.chain.ok ? "intacte" : "ROMPUE");
        for (const auto& seal : overview.seals) {
            fmt::print("sceau {} : {}\n", seal.year, seal.check.ok ? "valide" : "INVALIDE");
            ok = ok && seal.check.ok;
        }
        service.close();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_verify_chain : %s\n", e.what());
        return 1;
    }
}
