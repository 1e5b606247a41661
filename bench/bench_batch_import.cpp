// Batch import speed: `ledrino lot` on files of N two-line entries (2N lines),
// each into a fresh book, against the same file loaded by the sqlite3 shell's
// `.import` into a scratch table (no checks, no numbers, no chain) in the same
// run. Wall time and CPU time and peak memory of each child come from wait4.
//
//   bench_batch_import [path/to/ledrino] [N ...]   default 10000 100000
//
// The program is looked for beside this one (and in its parent folder) when
// no path is given.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

namespace fs = std::filesystem;

namespace {

struct Measure {
    int status = -1;
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peak_kb = 0;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs the program in `cwd` with its output thrown away.
Measure run(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<char*> argv;
    std::vector<std::string> storage = args;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);  // the child must not print our buffered lines again
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("LEDRINO_HOME", (cwd / ".machine").c_str(), 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Measure m;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    m.peak_kb = usage.ru_maxrss;
    return m;
}

fs::path fresh_folder() {
    return ledrino::bench::fresh_folder("lot");
}

void write_batch(const fs::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    out << "date,journal,piece,libelle,compte,debit,credit\n";
    for (int i = 0; i < n; ++i) {
        const auto date = fmt::format("2025-{:02d}-{:02d}", 1 + i % 12, 1 + i % 28);
        const auto amount = fmt::format("{},{:02d}", 1000 + i % 90000, i % 100);
        out << fmt::format("{},ACH,F{},Achat n°{},601,\"{}\",\n", date, i, i, amount)
            << fmt::format("{},ACH,F{},,401,,\"{}\"\n", date, i, amount);
    }
}

std::optional<fs::path> find_ledrino(const char* self) {
    std::error_code ec;
    const fs::path here = fs::canonical(fs::path(self), ec).parent_path();
    for (const auto& candidate : {here / "ledrino", here.parent_path() / "ledrino"})
        if (fs::exists(candidate, ec)) return candidate;
    return std::nullopt;
}

bool have_sqlite3() {
    return std::system("command -v sqlite3 > /dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> ledrino;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos)
            sizes.push_back(std::stoi(arg));
        else
            ledrino = fs::absolute(arg);
    }
    if (sizes.empty()) sizes = {10000, 100000};
    if (!ledrino) ledrino = find_ledrino(argv[0]);
    if (!ledrino || !fs::exists(*ledrino)) {
        fmt::print(stderr, "ledrino introuvable : donnez son chemin en argument.\n");
        return 1;
    }
    const bool baseline = have_sqlite3();
    fmt::print("ledrino lot — import d'un lot CSV ({}), {} cœur(s)\n", ledrino->string(),
               sysconf(_SC_NPROCESSORS_ONLN));
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) fmt::print("charge moyenne (1 min) : {:.2f}\n", load[0]);

    int failures = 0;
    for (const int n : sizes) {
        const fs::path folder = fresh_folder();
        write_batch(folder / "lot.csv", n);
        // The book exists before the measure: only the import is timed.
        if (run({ledrino->string(), "balance"}, folder).status != 0) {
            fmt::print(stderr, "ouverture du livre impossible\n");
            return 1;
        }
        const Measure lot = run({ledrino->string(), "lot", "lot.csv"}, folder);
        if (lot.status != 0) {
            fmt::print("N={} : échec de l'import (statut {})\n", n, lot.status);
            ++failures;
            continue;
        }
        const double per_second = n / lot.wall;
        const double per_cpu_second = n / lot.cpu;
        fmt::print(
            "N={:>7} écritures ({} lignes) : {:6.3f} s ({:6.3f} s CPU)  {:>9.0f} écr./s "
            "({:>9.0f} par s CPU)  mémoire max {:.1f} Mio\n",
            n, 2 * n, lot.wall, lot.cpu, per_second, per_cpu_second, lot.peak_kb / 1024.0);
        if (baseline) {
            const Measure raw =
                run({"sqlite3", "-cmd", "PRAGMA journal_mode=WAL", "-cmd",
                     "PRAGMA synchronous=NORMAL", "scratch.db", ".import --csv lot.csv scratch"},
                    folder);
            if (raw.status == 0) {
                fmt::print(
                    "          sqlite3 .import des mêmes lignes : {:6.3f} s ({:6.3f} s CPU)  "
                    "mémoire max {:.1f} Mio\n",
                    raw.wall, raw.cpu, raw.peak_kb / 1024.0);
                fmt::print("          rapport lot / .import : {:.2f}× (temps), {:.2f}× (CPU)\n",
                           lot.wall / raw.wall, lot.cpu / raw.cpu);
            } else {
                fmt::print("          sqlite3 .import a échoué (statut {})\n", raw.status);
            }
        }
        fmt::print("          objectif ≥ 50 000 écr./s : {}\n",
                   per_second >= 50000 ? "atteint" : "non atteint");
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    if (!baseline) fmt::print("sqlite3 absent : pas de référence .import\n");
    return failures == 0 ? 0 : 1;
}
