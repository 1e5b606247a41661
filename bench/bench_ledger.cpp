// General ledger of one account, as a front end would stream it: the book
// opened through the service, every line of the account over all periods
// written out (date, number, journal, label, debit, credit, running balance).
//
//   bench_ledger <dossier> <compte>   run in any folder; the book is
//                                     <dossier>/ledrino_data
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "book_generator.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

int main(int argc, char** argv) {
    using namespace ledrino;
    if (argc != 3) {
        std::fprintf(stderr, "usage : bench_ledger <dossier> <compte>\n");
        return 2;
    }
    try {
        service::LedrinoService service(bench::book_options(argv[1]));
        std::int64_t rows = 0;
        std::string out;
        service::ReportService(service).grand_livre(
            argv[2], reports::Scope::all(), false, [&](const reports::LedgerLine& line) {
                fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\t{}\t{}\t{}\n",
                               line.entry_date, line.entry_number, line.journal_code,
                               line.description, line.debit, line.credit, line.running);
                if (out.size() > (1 << 16)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
                ++rows;
                return true;
            });
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fprintf(stderr, "%lld lignes\n", static_cast<long long>(rows));
        service.close();
        return rows > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ledger : %s\n", e.what());
        return 1;
    }
}
