// Chain verification speed on a book of one million entry lines, against
// reading and hashing the whole database file with `sha256sum` in the same run.
//
//   bench_verify_chain [lines]   default 1 000 000 (two lines per entry)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry_number.hpp"

extern char** environ;

#include "bench_support.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

fs::path fresh_folder() {
    return bench::fresh_folder("chain");
}

// One big transaction of plain inserts, no hashes yet.
void generate(data::Database& db, std::int64_t entries) {
    const char* debit_accounts[] = {"601", "622", "521", "571", "411", "605", "627"};
    const char* credit_accounts[] = {"401", "521", "701", "706", "571", "101", "443"};
    db.exec("BEGIN IMMEDIATE");
    for (std::int64_t i = 0; i < entries; ++i) {
        const int year = 2021 + static_cast<int>(i * 5 / entries);
        const auto date = *domain::make_date(year, 1 + static_cast<unsigned>(i % 12),
                                             1 + static_cast<unsigned>(i % 28));
        const std::int64_t amount = 1000 + (i * 7919) % 10'000'000;
        {
            data::Statement st = db.prepare(
                "INSERT INTO entries (entry_date, journal_code, description, reference, currency, "
                "rate, created_by, created_at, entry_number) VALUES (?, ?, ?, ?, 'CDF', 1, "
                "'admin', ?, ?)");
            st.bind_all(domain::iso_date(date), i % 3 ? "OD" : "BQ",
                        fmt::format("Opération courante n°{}", i), fmt::format("P-{}", i),
                        domain::iso_date(date) + "T09:30:00", domain::entry_number(year, i + 1));
            st.run();
        }
        const std::int64_t id = db.last_insert_rowid();
        data::Statement st = db.prepare(
            "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) "
            "VALUES (?, ?, ?, ?, ?)");
        st.bind_all(id, debit_accounts[i % 7], "Libellé de la ligne", amount, 0);
        st.run();
        st.reset();
        st.bind_all(id, credit_accounts[(i / 7) % 7], "", 0, amount);
        st.run();
    }
    db.exec("COMMIT");
}

double time_sha256sum(const fs::path& file) {
    const std::string program = "sha256sum";
    const std::string path = file.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("sha256sum could not be started");
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sha256sum failed");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::int64_t lines = argc > 1 ? std::stoll(argv[1]) : 1'000'000;
        const fs::path folder = fresh_folder();
        const fs::path file = folder / "ledrino.db";
        data::Database db = data::connect(file);
        data::init_db(db);
        data::Repository repo(db);

        auto start = Clock::now();
        generate(db, lines / 2);
        const double generated = seconds_since(start);
        start = Clock::now();
        repo.rebuild_chain();
        const double rebuilt = seconds_since(start);
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");

        // Warm both sides the same way: one untimed pass each.
        repo.verify_chain();
        time_sha256sum(file);

        start = Clock::now();
        const data::ChainStatus status = repo.verify_chain();
        const double verified = seconds_since(start);
        const double hashed = time_sha256sum(file);

        fmt::print("entries / lines         : {} / {}\n", status.checked, lines);
        fmt::print("database file           : {:.1f} MiB\n",
                   static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));
        fmt::print("generation (1 tx)       : {:.2f} s\n", generated);
        fmt::print("rebuild_chain           : {:.2f} s\n", rebuilt);
        fmt::print("verify_chain            : {:.3f} s, {:.0f} lines/s, chain {}\n", verified,
                   lines / verified, status.ok ? "ok" : "BROKEN");
        fmt::print("sha256sum of the file   : {:.3f} s\n", hashed);
        fmt::print("ratio verify / sha256sum: {:.2f} (target <= 3)\n", verified / hashed);
        db.close();
        fs::remove_all(folder);
        return status.ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_verify_chain: %s\n", e.what());
        return 1;
    }
}
