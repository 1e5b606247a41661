// A workstation in a box, for the tests of the writer's lock: signs in on a
// data folder as a given user, switches single-writer mode on, submits
// entries (posted or queued) and beats the lock's heartbeat, printing one line
// per event on standard output, flushed at once so that a test reading the
// output after killing the process knows what was acknowledged.
//
//   lock_driver --data DIR --machine DIR --user NAME [--entries N] [--prefix P]
//               [--ttl-ms T] [--tick-ms K] [--pace-ms X] [--linger-ms L]
//               [--stop-file F] [--until-drained] [--replay-delay-ms D] [--till KEY]
//
// --till makes each submission a till sale on the preset KEY (amount 100 × i,
// the reference as the customer's name) instead of an entry.
//
// --replay-delay-ms makes each replayed entry take longer (inside its
// transaction), so that a kill is more likely to land in the middle of a drain.
//
// Lines: "start <0|1>", "posted <ref> <number>", "queued <ref>",
// "error <ref> <message>", "tick <holds> <applied>", "end".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "data/user_store.hpp"
#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/queued_writes.hpp"
#include "service/till.hpp"
#include "service/user_accounts.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ledrino;
using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct Arguments {
    fs::path data;
    fs::path machine;
    std::string user;
    int entries = 0;
    std::string prefix = "E";
    int ttl_ms = 45'000;
    int tick_ms = 12'000;
    int pace_ms = 0;
    int linger_ms = 0;
    fs::path stop_file;
    bool until_drained = false;
    int replay_delay_ms = 0;
    std::string till;
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value after %s\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (name == "--data")
            a.data = value();
        else if (name == "--machine")
            a.machine = value();
        else if (name == "--user")
            a.user = value();
        else if (name == "--entries")
            a.entries = std::stoi(value());
        else if (name == "--prefix")
            a.prefix = value();
        else if (name == "--ttl-ms")
            a.ttl_ms = std::stoi(value());
        else if (name == "--tick-ms")
            a.tick_ms = std::stoi(value());
        else if (name == "--pace-ms")
            a.pace_ms = std::stoi(value());
        else if (name == "--linger-ms")
            a.linger_ms = std::stoi(value());
        else if (name == "--stop-file")
            a.stop_file = value();
        else if (name == "--until-drained")
            a.until_drained = true;
        else if (name == "--replay-delay-ms")
            a.replay_delay_ms = std::stoi(value());
        else if (name == "--till")
            a.till = value();
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    if (a.data.empty() || a.user.empty()) {
        std::fprintf(stderr, "--data and --user are required\n");
        std::exit(2);
    }
    return a;
}

bool drain_left_over(const fs::path& outbox) {
    std::error_code ec;
    for (fs::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".processing") return true;
    return false;
}

int run(const Arguments& a) {
    service::ServiceOptions options;
    options.data_dir = a.data;
    options.machine_dir = a.machine;
    options.front_end = service::FrontEnd::Desktop;
    options.lock_ttl = std::chrono::milliseconds(a.ttl_ms);
    options.lock_heartbeat = std::chrono::milliseconds(a.tick_ms);
    service::LedrinoService svc(options);
    if (a.replay_delay_ms > 0) {
        const auto delay = std::chrono::milliseconds(a.replay_delay_ms);
        service::QueuedWrites(svc).register_replay(
            service::OP_POST_ENTRY,
            [delay](service::LedrinoService& s, const service::QueueJson& data) {
                domain::JournalEntry entry = service::entry_from_queue(data);
                s.post(entry);
                std::this_thread::sleep_for(delay);
                return "écriture " + entry.number;
            });
    }

    const auto stored = data::UserStore(svc.db()).get_user(a.user);
    if (!stored) {
        std::fprintf(stderr, "unknown user %s\n", a.user.c_str());
        return 2;
    }
    svc.set_current_user(stored->user);
    say(fmt::format("start {}", svc.enable_locking(a.user) ? 1 : 0));

    const auto tick = svc.lock_heartbeat_interval();
    auto next_tick = Clock::now() + tick;
    const auto beat = [&] {
        while (Clock::now() >= next_tick) {
            const service::LockTick t = svc.lock_tick();
            say(fmt::format("tick {} {}", t.holds ? 1 : 0, t.applied));
            next_tick += tick;
        }
    };

    for (int i = 1; i <= a.entries; ++i) {
        const std::string reference = fmt::format("{}-{}", a.prefix, i);
        auto entry = domain::JournalEntry::simple_minor(
            domain::Date{std::chrono::year{2025}, std::chrono::March, std::chrono::day{10}}, "OD",
            "Achat " + reference, "601", "571", 100 * i, reference);
        try {
            if (!a.till.empty()) {
                service::Till till(svc);
                const auto preset = till.preset_by_key(a.till);
                if (!preset) throw std::runtime_error("unknown till preset");
                const service::TillSubmitResult result = till.submit(
                    "vente", {.preset_id = *preset->id,
                              .amount_minor = 100 * i,
                              .date = domain::Date{std::chrono::year{2025}, std::chrono::March,
                                                   std::chrono::day{10}},
                              .customer = reference});
                if (result.queued)
                    say(fmt::format("queued {}", reference));
                else
                    say(fmt::format("posted {} {}", reference, result.operation->number));
                beat();
                if (a.pace_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(a.pace_ms));
                continue;
            }
            const service::SubmitResult result = service::QueuedWrites(svc).submit_entry(entry);
            if (result.status == service::SubmitStatus::Posted)
                say(fmt::format("posted {} {}", reference, entry.number));
            else
                say(fmt::format("queued {}", reference));
        } catch (const std::exception& error) {
            say(fmt::format("error {} {}", reference, error.what()));
        }
        beat();
        if (a.pace_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.pace_ms));
    }

    const auto linger_end = Clock::now() + std::chrono::milliseconds(a.linger_ms);
    for (;;) {
        if (!a.stop_file.empty() && fs::exists(a.stop_file)) break;
        if (a.until_drained) {
            if (svc.holds_lock() && svc.pending_writes() == 0 &&
                !drain_left_over(a.data / "outbox"))
                break;
        } else if (a.stop_file.empty() && Clock::now() >= linger_end) {
            break;
        }
        beat();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    service::UserAccounts(svc).logout();
    svc.close();
    say("end");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lock_driver: %s\n", error.what());
        return 1;
    }
}
