/*
 * Takes the desktop application from process start to exit status. run_desktop checks for a
 * display, creates the Qt application, installs the failure handlers, settles the data folder and
 * the book's file name, then opens the service and runs the main window on it. The folder choice
 * and the question about a vanished book come before the service is constructed, so quitting at
 * either dialog returns 0 with no book opened. The window is destroyed before the service is
 * closed.
 */
#include "ui/desktop.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include "service/admin_cache.hpp"
#include "service/backups.hpp"
#include "service/data_location.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/user_accounts.hpp"
#include "service/write_lock.hpp"
#include "ui/application.hpp"
#include "ui/brand.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/error_presenter.hpp"
#include "ui/failure_guard.hpp"
#include "ui/location_dialogs.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/splash.hpp"
#include "ui/theme.hpp"

namespace ledrino::ui {
namespace {

constexpr int SPLASH_HOLD_MS = 2000;

// Qt would abort the process without a display; say it in French instead.
bool display_available() {
    // Any value counts here, even an empty one, because a platform such as offscreen needs no
    // display. DISPLAY and WAYLAND_DISPLAY must be set and not empty.
    if (std::getenv("QT_QPA_PLATFORM")) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The data folder of this run, asking the user where the start-up rules say
// so; nothing when the user chose to quit.
std::optional<std::filesystem::path> choose_data_folder(
    const std::optional<std::filesystem::path>& given) {
    // A folder given by the caller is taken as it is, with no availability check and no dialog.
    if (given) return given;
    const auto configured = service::configured_data_dir();
    if (configured && !service::is_available(*configured)) {
        // Never an empty book in place of an unreachable one.
        const service::AdminCache admins;
        LocationRecoveryDialog dialog(*configured, admins);
        dialog.exec();
        return dialog.chosen();
    }
    std::filesystem::path folder = service::resolve_data_dir();
    std::error_code ec;
    // Discovery is offered only when no folder is configured and the resolved one holds neither a
    // standard book nor an archived one: for an archived book database_file_name returns another
    // name, which fails this test.
    if (!configured && database_file_name(folder) == service::BOOK_FILE_NAME &&
        !std::filesystem::exists(folder / service::BOOK_FILE_NAME, ec)) {
        auto books = service::discover_databases(folder);
        if (!books.empty()) {
            // Declining this dialog does not quit: start-up goes on with the resolved folder.
            DiscoveryDialog dialog(std::move(books));
            dialog.exec();
            if (const auto chosen = dialog.chosen()) {
                service::set_data_dir(*chosen);
                folder = *chosen;
            }
        }
    }
    return folder;
}

}  // namespace

// Each doubtful case falls back to the standard name, so the caller always gets a bare file name
// to look for in the folder. With status "retired" and "retired_database" set to "archive.db", an
// existing archive.db in the folder gives "archive.db"; "old/archive.db" gives "ledrino.db", since
// its parent is not the data folder.
std::string database_file_name(const std::filesystem::path& data_dir) {
    const std::string standard = "ledrino.db";
    std::error_code ec;
    if (std::filesystem::exists(data_dir / standard, ec)) return standard;
    try {
        std::ifstream in(data_dir / "config.json", std::ios::binary);
        if (!in) return standard;
        // With exceptions turned off, malformed text parses to a discarded value, which is not an
        // object and so falls back on the next line.
        const auto config = nlohmann::json::parse(in, nullptr, false);
        if (!config.is_object()) return standard;
        const auto bridge = config.find("entreprise_bridge");
        if (bridge == config.end() || !bridge->is_object()) return standard;
        // value() throws when the key exists with a type other than string; the catch below turns
        // that into the standard name.
        const auto status = bridge->value("status", std::string());
        if (status != "retired" && status != "retiring") return standard;
        const auto archived = bridge->value("retired_database", std::string());
        if (archived.empty()) return standard;
        std::filesystem::path path(archived);
        // Relative names are resolved against the data folder, not the process's working
        // directory.
        if (path.is_relative()) path = data_dir / path;
        if (!std::filesystem::is_regular_file(path, ec)) return standard;
        // Only a file of the data folder itself is opened under its name.
        if (std::filesystem::weakly_canonical(path.parent_path(), ec) !=
            std::filesystem::weakly_canonical(data_dir, ec))
            return standard;
        return path.filename().string();
    } catch (...) {
        return standard;
    }
}

void set_application_identity() {
    QApplication::setApplicationName(QStringLiteral("Ledrino"));
    // No display name: the window system would append it to every window's
    // title ("Erreur — Ledrino"), and the titles already say what they are.
    QApplication::setDesktopFileName(QStringLiteral("ledrino"));
    QApplication::setWindowIcon(brand_icon());
}

std::optional<std::string> lost_book_notice(const std::filesystem::path& data_dir,
                                            const std::string& database_name,
                                            const std::filesystem::path& machine_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A plain "not found" leaves `ec` clear. When `ec` is set the folder could not be examined, so
    // the book's absence is not established and no notice is given.
    if (fs::exists(data_dir / database_name, ec) || ec) return std::nullopt;
    // The notice presents the first copy as the latest one, so it depends on this list being
    // ordered newest first.
    const std::vector<fs::path> copies = service::backups_of_folder(data_dir);
    bool traces = !copies.empty();
    for (const std::string_view trace : {std::string_view("config.json"), service::OUTBOX_DIR,
                                         service::LOCK_FILE_NAME, DIAGNOSTICS_FILE})
        traces = traces || fs::exists(data_dir / trace, ec);
    // SQLite names its side files by appending to the database name, as in ledrino.db-wal, so one
    // left behind shows that a book was open here.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        traces = traces || fs::exists(data_dir / (database_name + suffix), ec);
    if (!traces) {
        try {
            // Consulted only when the folder itself shows nothing. Both paths are made canonical
            // first, so a symbolic link or a ".." in one of them does not prevent a match.
            const auto configured = service::configured_data_dir(machine_dir);
            traces = configured &&
                     fs::weakly_canonical(*configured, ec) == fs::weakly_canonical(data_dir, ec);
        } catch (...) {
            // An unreadable pointer says nothing about this folder.
        }
    }
    if (!traces) return std::nullopt;
    std::string backup;
    if (!copies.empty()) {
        // The copy's own time, in this computer's local time as its name is.
        std::string when;
        const auto written = fs::last_write_time(copies.front(), ec);
        if (!ec) {
            const std::time_t seconds = std::chrono::system_clock::to_time_t(
                std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                    std::chrono::file_clock::to_sys(written)));
            // tm counts months from 0 and years from 1900, so tm_mon 0 with tm_year 100 prints as
            // 01/2000. If the time cannot be read or converted, `when` stays empty and the notice
            // names the copy without a date.
            std::tm local{};
            if (::localtime_r(&seconds, &local))
                when = fmt::format(" (du {:02}/{:02}/{:04} à {:02}:{:02})", local.tm_mday,
                                   local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                                   local.tm_min);
        }
        backup = fmt::format(
            "\n\nDernière sauvegarde connue{} :\n{}\nPour retrouver le livre tel qu'il était "
            "alors, quittez et copiez ce fichier dans le dossier sous le nom {}.",
            when, fs::absolute(copies.front(), ec).string(), database_name);
    }
    return fmt::format(
        "Le livre de ce dossier a disparu : le fichier {} est introuvable dans\n{}\n\n"
        "Il a été supprimé, déplacé ou renommé depuis la dernière utilisation. Si vous "
        "l'avez déplacé, quittez et remettez-le en place (ou ouvrez Ledrino sur son nouveau "
        "dossier).{}\n\nCréer à la place un nouveau livre vide dans ce dossier ?",
        database_name, fs::absolute(data_dir, ec).string(), backup);
}

int run_desktop(const std::optional<std::filesystem::path>& data_dir, Launch) {
    if (!display_available()) {
        std::fprintf(stderr,
                     "Erreur : aucun écran graphique disponible (DISPLAY n'est pas défini). "
                     "Les commandes restent utilisables, par exemple « ledrino balance ».\n");
        return 1;
    }
    // Qt keeps referring to argc and argv for the life of the application object and may remove
    // arguments it recognises, hence static, writable storage.
    static int argc = 1;
    static char name[] = "ledrino";
    static char* argv[] = {name, nullptr};
    Application app(argc, argv);
    set_application_identity();
    // Qt's own texts (context menus, standard buttons) in French when the
    // translations are installed.
    auto* qt_french = new QTranslator(&app);
    if (qt_french->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt_french);
    // The start-up dialogs wear the default theme until the book names its own.
    app.setStyleSheet(style_sheet(palette_of(theme_from_setting(DARK_THEME_VALUE))));

    // A provisional value, so that the presenter has a folder to work with if a failure occurs
    // before the choice is made.
    std::filesystem::path folder = data_dir.value_or(service::DEFAULT_DATA_DIR);
    std::unique_ptr<service::LedrinoService> service;
    std::unique_ptr<service::UserAccounts> accounts;
    // Both callbacks read the variables when called, not now: the folder is `folder` until the
    // service exists and the service's own afterwards, and the user is empty until someone has
    // signed in.
    ErrorPresenter presenter([&] { return service ? service->data_dir() : folder; },
                             [&]() -> std::string {
                                 if (service && service->current_user())
                                     return service->current_user()->username;
                                 return {};
                             });
    set_failure_handler([&presenter](std::exception_ptr failure, bool uncaught) {
        presenter.present(failure, uncaught);
    });
    set_failure_logger([&presenter](std::exception_ptr failure) { presenter.log_only(failure); });
    // The handlers name this function's objects: they go before these do.
    struct ResetHandlers {
        // Being a destructor, this also runs on the early returns below. Locals are destroyed in
        // reverse order, so it must stay declared after the presenter.
        ~ResetHandlers() {
            set_failure_handler({});
            set_failure_logger({});
        }
    } reset_handlers;

    int status = 0;
    try {
        const auto chosen = choose_data_folder(data_dir);
        if (!chosen) return 0;
        folder = *chosen;
        service::ServiceOptions options;
        options.data_dir = folder;
        options.database_name = database_file_name(folder);
        // Never an empty book silently in place of one that was there.
        if (const auto notice = lost_book_notice(folder, options.database_name)) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Livre introuvable"), qs(*notice));
            auto* create =
                box.addButton(QStringLiteral("Créer un nouveau livre"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("Quitter"), QMessageBox::RejectRole);
            box.exec();
            // Any outcome other than the create button, closing the box included, leaves without
            // creating a book.
            if (box.clickedButton() != static_cast<QAbstractButton*>(create)) return 0;
        }
        options.front_end = service::FrontEnd::Desktop;
        service = std::make_unique<service::LedrinoService>(options);
        accounts = std::make_unique<service::UserAccounts>(*service);
    } catch (...) {
        // A failure while choosing or opening is reported here, skips the window and gives exit
        // status 1.
        report_failure(std::current_exception());
        status = 1;
    }

    if (status == 0) {
        MainWindow window(*service, *accounts);
        window.add_standard_screens();
        // Cancelling the sign-in ends app.exec() below, so control still reaches the closing of
        // the service.
        QObject::connect(&window, &MainWindow::signInCancelled, &app, [] { QApplication::quit(); });
        // The window is built before the splash; the sign-in follows the splash.
        auto* splash = new Splash();
        // The callback holds a reference to the window, which outlives the event loop that runs
        // it.
        splash->start(SPLASH_HOLD_MS, [&window] { window.start_sign_in(); });
        status = app.exec();
    }

    // Also reached when the service opened but a later step failed. A failure to close is logged
    // without changing the exit status.
    if (service) {
        try {
            service->close();
        } catch (...) {
            presenter.log_only(std::current_exception());
        }
    }
    return status;
}

}  // namespace ledrino::ui

// C linkage and default visibility keep this plain name findable in the loaded module. A null
// `data_dir` becomes an empty optional, which leads to the configured folder.
extern "C" __attribute__((visibility("default"))) int ledrino_desktop_main(const char* data_dir,
                                                                           int packaged) {
    std::optional<std::filesystem::path> folder;
    if (data_dir) folder = std::filesystem::path(data_dir);
    return ledrino::ui::run_desktop(
        folder, packaged ? ledrino::ui::Launch::Packaged : ledrino::ui::Launch::CommandLine);
}
