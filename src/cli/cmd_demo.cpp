// `demo`: the demonstration book, in its own data folder beside the book's.
// Made once; its sign-in passwords are drawn at random and shown only then.
#include <fmt/format.h>

#include "cli/cli_input_error.hpp"
#include "cli/commands.hpp"
#include "domain/text.hpp"
#include "service/demo_book.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

// "name" padded to `width` characters (code points), then ": ".
std::string stat_line(std::string_view name, const std::string& value, std::size_t width = 14) {
    // Counts the bytes that start a code point. UTF-8 continuation bytes have the form 10xxxxxx,
    // so masking them with 0xC0 gives 0x80 and they are skipped: "écritures 2025" is 15 bytes but
    // 14 points, and gets no padding at width 14.
    std::size_t points = 0;
    for (const char c : name) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The widths are unsigned, so they are compared before subtracting: "immobilisations" has 15
    // points, and 14 - 15 would wrap to a huge count.
    return fmt::format("  {}{}: {}\n", name, std::string(points < width ? width - points : 0, ' '),
                       value);
}

// Opens the service directly instead of through with_book, because the data folder is the
// demonstration's own. The function therefore closes the book itself, on the path that finds
// existing entries and on the one that seeds them.
int cmd_demo(const Arguments& args) {
    if (args.size() > 2) throw CliInputError("Usage : demo");
    service::ServiceOptions options;
    options.data_dir = service::demo_data_dir();
    service::LedrinoService book(options);
    // Taken from the opened book and made absolute, so the path can be pasted into the application
    // whatever the working directory was. Both outcomes print it.
    const std::string folder =
        std::filesystem::absolute(book.data_dir()).lexically_normal().string();
    const std::string how_to_open = fmt::format(
        "Pour l'ouvrir dans l'application, choisissez ce dossier de données : {}\n", folder);

    // The number of entries tells whether the book was already seeded. A later run stops here and
    // leaves the existing entries and users alone.
    const std::int64_t existing = service::book_entry_count(book);
    if (existing > 0) {
        fmt::print("La base de démonstration existe déjà ({} écritures).\n", existing);
        fmt::print("{}", how_to_open);
        book.close();
        return 0;
    }
    // The summary holds the counts and the users with their passwords, so the book can be closed
    // before anything is printed.
    const auto summary = service::seed_demo(book);
    book.close();
    if (!summary) return 0;  // not reached: the book was empty

    fmt::print("Jeu de démonstration « {} » créé :\n", service::DEMO_COMPANY);
    fmt::print("{}", stat_line("écritures 2025", std::to_string(summary->entries)));
    fmt::print("{}", stat_line("factures", std::to_string(summary->invoices)));
    fmt::print("{}", stat_line("salariés", std::to_string(summary->employees)));
    fmt::print("{}", stat_line("immobilisations", std::to_string(summary->assets)));
    fmt::print("{}", stat_line("centres de coût", std::to_string(summary->cost_centers)));
    fmt::print("{}", stat_line("tiers", std::to_string(summary->tiers)));
    fmt::print("{}",
               stat_line("balance 2025", summary->balanced ? "équilibrée ✓" : "DÉSÉQUILIBRÉE ⚠"));
    fmt::print(
        "Identifiants de démonstration (mots de passe affichés une seule fois, notez-les) :\n");
    for (const auto& user : summary->users)
        fmt::print("{}", stat_line(user.username + " (" + user.role + ")", user.password, 18));
    fmt::print("{}", how_to_open);
    return 0;
}

constexpr UsageLine USAGE[] = {{"demo", "load a small sample set of balanced entries"}};
const CommandRow row{{"demo", USAGE, cmd_demo}};

}  // namespace
}  // namespace ledrino::cli
