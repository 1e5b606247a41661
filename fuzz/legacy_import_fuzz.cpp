// The legacy journal import, file to book. One in-memory book is created per
// process; each input is imported inside a transaction that is then rolled
// back, so every run starts from the same empty book. Only the domain errors
// may come out; what the report counts as imported is exactly what the book
// holds, and each imported entry is balanced.
#include <chrono>
#include <string>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "fuzz_support.hpp"
#include "migration/legacy_import.hpp"

namespace {

using namespace ledrino;

struct Book {
    data::Database db = data::connect(":memory:");
    data::Repository repository{db};
    Book() { data::init_db(db); }
};

std::int64_t count(data::Database& db, std::string_view sql) {
    return db.query_value<std::int64_t>(sql).value_or(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Book book;
    static fuzz::ScratchFile file("journal_data.csv");
    const std::string_view bytes = fuzz::as_text(data, size);

    // The date reader alone, on the first line.
    (void)migration::parse_legacy_date(bytes.substr(0, bytes.find('\n')));

    data::Transaction scratch(book.db);
    LEDRINO_FUZZ_CHECK(count(book.db, "SELECT COUNT(*) FROM entries") == 0, bytes);
    try {
        const auto today = domain::make_date(2026, 6, 15).value();
        const migration::MigrationReport report =
            migration::migrate_csv(book.repository, file.write(bytes), "", today);
        LEDRINO_FUZZ_CHECK(count(book.db, "SELECT COUNT(*) FROM entries") ==
                               static_cast<std::int64_t>(report.imported),
                           bytes);
        LEDRINO_FUZZ_CHECK(count(book.db,
                                 "SELECT COUNT(*) FROM (SELECT entry_id FROM entry_lines "
                                 "GROUP BY entry_id HAVING SUM(debit) <> SUM(credit))") == 0,
                           bytes);
    } catch (const domain::Error&) {
    }
    scratch.rollback();
    return 0;
}
