#pragma once
// A realistic book for the benchmarks: several years of sales with VAT,
// purchases, bank and cash movements, payroll and overheads on a few hundred
// SYSCOHADA accounts, the first years closed (closing entry, carry-forwards,
// sealed closure), every entry posted through the store so that it carries its
// number and chained hash.
#include <cstdint>
#include <filesystem>
#include <string>

#include "service/ledrino_service.hpp"

namespace ledrino::bench {

struct BookShape {
    std::int64_t lines = 100'000;  // entry lines in the book, exactly
    int first_year = 2021;
    int years = 5;
    int closed_years = 1;  // the first ones; at most years - 1
    std::uint64_t seed = 20250101;
};

struct BookSummary {
    std::filesystem::path database;  // <folder>/ledrino_data/ledrino.db
    std::int64_t entries = 0;
    std::int64_t lines = 0;
    std::int64_t accounts = 0;
    int last_year = 0;
    std::string busiest_account;  // the account with the most lines
    std::int64_t busiest_lines = 0;
};

// The service options of the book in <folder>: <folder>/ledrino_data, with its
// machine files in <folder>/.machine (the layout every benchmark uses).
service::ServiceOptions book_options(const std::filesystem::path& folder);

// Writes the book into <folder>/ledrino_data (the folder the command line
// opens when started in <folder>), its machine files into <folder>/.machine.
// Refuses a folder that already holds a book.
BookSummary generate_book(const std::filesystem::path& folder, const BookShape& shape);

}  // namespace ledrino::bench
