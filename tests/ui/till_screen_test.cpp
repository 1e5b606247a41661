// The cashier's day at the till, as a person does it: the till-only operator
// signs in and sees only the till, sells with the keyboard alone, takes a
// return, names a customer through the completion, gets the receipt as PDF,
// and a bad amount is refused with nothing written. Pictures of the screen in
// both themes go to <build>/screenshots.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringListModel>
#include <QTableView>
#include <QTest>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "service/tiers.hpp"
#include "service/till.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/login_window.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/sidebar.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui/till/till_screen.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::press;
using test::type;
using Rows = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;

constexpr const char* CASHIER_PASSWORD = "Matadi-Port-2026!";

// The book of a small station: the ticket office at 16 % and a hidden
// restaurant preset, one known customer, an administrator and two cashiers.
struct Station {
    // Setup runs from the command-line side, where nobody has to be signed in to create users and
    // change presets. The order matters: `open_desktop()` at the end destroys this service and its
    // accounts and builds new ones, so `till` and anything else obtained earlier must not be used
    // after it.
    explicit Station(std::vector<std::string> more_presets = {}) {
        book.open(service::FrontEnd::CommandLine);
        book.accounts->create_user("awa", test::ADMIN_PASSWORD, "Awa Mbuyi", "admin");
        book.accounts->create_user("paul", CASHIER_PASSWORD, "Paul Kasongo", "guichet");
        book.accounts->create_user("rita", CASHIER_PASSWORD, "Rita Ngoy", "caissier");
        book.service->set_company_identity({{"company", "Gare de Matadi SARL"}});
        service::Till till(*book.service);
        // The preset is copied out of the optional unchecked, so the key must exist. The update
        // hands back key, label and unit as read and sets the rate. At 0.16 a gross 11 600 splits
        // into 10 000 net and 1 600 VAT, the figures the sale below expects.
        const auto p = *till.preset_by_key("train_ticket");
        till.update_preset(
            *p.id, {.key = p.key, .label = p.label, .unit_label = p.unit_label, .tva_rate = 0.16});
        till.set_preset_active(*p.id, true);
        ticket_office = *p.id;
        // Each extra key is dereferenced without a test, so it must name an existing preset.
        for (const auto& key : more_presets)
            till.set_preset_active(*till.preset_by_key(key)->id, true);
        service::Tiers(*book.service).add_tier({.kind = "client", .name = "Aline Mbala"});
        book.open_desktop();
    }

    // Signs in through the sign-in window, as a person does.
    std::unique_ptr<MainWindow> sign_in(const std::string& name, const char* password) {
        auto window = std::make_unique<MainWindow>(*book.service, *book.accounts);
        window->set_notices_enabled(false);
        window->add_standard_screens();
        window->resize(1180, 820);
        // The spy counts only what is emitted after it is created, so it has to stand before
        // `start_sign_in()`.
        QSignalSpy signed_in(window.get(), &MainWindow::signedIn);
        window->start_sign_in();
        LoginWindow* login = nullptr;
        // The sign-in window is found among the application's top-level widgets. The visibility
        // test passes over one that exists but is not shown.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<LoginWindow*>(top); found && found->isVisible())
                login = found;
        EXPECT_NE(login, nullptr);
        // A gtest ASSERT cannot be used in a function that returns a value, hence EXPECT plus an
        // early return. The caller then gets a window nobody has signed in to.
        if (!login) return window;
        login->activateWindow();
        // Later keys are sent to no particular widget and land wherever the keyboard focus is, so
        // the sign-in window must be active before anything is typed.
        EXPECT_TRUE(QTest::qWaitForWindowActive(login));
        QTest::mouseClick(login->username_field(), Qt::LeftButton);
        // Selecting everything lets the typed name replace a name already in the field instead of
        // being added to it.
        login->username_field()->selectAll();
        type(qs(name));
        press(Qt::Key_Return);
        type(QString::fromUtf8(password));
        press(Qt::Key_Return);
        // The count is tested first because `wait()` looks only for a further emission: if the
        // signal came during the last key press, waiting would last the full 30 seconds and fail.
        EXPECT_TRUE(signed_in.count() > 0 || signed_in.wait(30000)) << "never signed in";
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // Gives account, debit and credit of the operation's entry in minor units, in stored order, so
    // expected rows must follow that order too. The operation must already be posted: neither its
    // entry id nor the record found for it is checked for emptiness.
    Rows lines_of(const domain::till::GuichetOperation& op) {
        Rows rows;
        const auto record = book.service->repo().entry_record(*op.entry_id);
        for (const auto& l : record->lines) rows.emplace_back(l.account, l.debit, l.credit);
        return rows;
    }

    // Counts rows in the table itself, independent of what the screen shows. The fallback of -1
    // cannot be taken for an empty book, which gives 0.
    std::int64_t entry_count() {
        return book.service->db()
            .query_value<std::int64_t>("SELECT count(*) FROM entries")
            .value_or(-1);
    }

    std::size_t operation_count() { return service::Till(*book.service).operations().size(); }

    test::TestBook book;
    std::int64_t ticket_office = 0;
};

// Failures that reach the window's error dialog are recorded instead.
struct Failures {
    // The handler captures `this`, so the object must stay in place while it is installed, and the
    // destructor puts the former handler back. Tests declare it before the window, which is
    // therefore destroyed while failures are still being recorded.
    Failures() {
        previous = set_failure_handler([this](std::exception_ptr failure, bool) {
            // An exception_ptr can be read only by rethrowing it. Exceptions not derived from
            // std::exception are not caught here and leave the handler.
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                seen.push_back(e.what());
            }
        });
    }
    ~Failures() { set_failure_handler(previous); }
    std::vector<std::string> seen;
    FailureHandler previous;
};

// The steps share one book and build on each other: the operation count goes 1, 2, still 2 after
// the refused amount, then 3. `operations()` lists the newest first, so `ops[0]` is the one just
// posted. Inserting a step shifts the counts and the log rows checked later.
TEST(TillScreen, CashierSellsReturnsAndNamesACustomerWithTheKeyboard) {
    Station station;
    Failures failures;
    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Light)));
    auto window = station.sign_in("paul", CASHIER_PASSWORD);

    // The till-only operator lands on the till and sees nothing else of the book.
    EXPECT_EQ(window->current_screen(), "guichet");
    EXPECT_EQ(window->sidebar()->visible_keys(),
              (std::vector<std::string>{"home", "help", "guichet"}));
    EXPECT_FALSE(window->select_screen("journal"));
    // The cast is not checked at run time and relies on "guichet" being built as a TillScreen. A
    // null result passes through it and is caught by the next assertion.
    auto* till = static_cast<TillScreen*>(window->host().built("guichet"));
    ASSERT_NE(till, nullptr);
    // Only the active preset is offered, already chosen; no preset switch for a cashier.
    ASSERT_EQ(till->preset_buttons().size(), 1u);
    EXPECT_EQ(till->chosen_preset(), station.ticket_office);
    // `isVisibleTo(till)` asks whether the box would show if the till did, so the answer does not
    // depend on the state of the enclosing windows.
    EXPECT_FALSE(till->manage_box()->isVisibleTo(till));
    EXPECT_EQ(till->quantity_caption()->text(), QStringLiteral("Qté (billet(s))"));
    EXPECT_TRUE(till->vat_switch()->isChecked());
    EXPECT_TRUE(till->confirm_button()->isEnabled());

    // ---- a sale: click the preset, type the amount as people write it, Enter.
    QTest::mouseClick(till->preset_buttons()[0], Qt::LeftButton);
    // Choosing a preset moves the focus to the amount. This is asserted, not just expected,
    // because the next keys go to whatever has the focus.
    ASSERT_EQ(QApplication::focusWidget(), till->amount_field());
    type(QStringLiteral("11 600"));
    press(Qt::Key_Return);
    // gtest evaluates the streamed message only when the assertion fails, that is when the list
    // has an element, so `front()` is never called on an empty vector.
    ASSERT_TRUE(failures.seen.empty()) << failures.seen.front();
    auto ops = service::Till(*station.book.service).operations();
    ASSERT_EQ(ops.size(), 1u);
    // Copied because `ops` is reassigned after the return, while the sale's id is compared again
    // there.
    const auto sale = ops[0];
    EXPECT_EQ(sale.kind, "vente");
    EXPECT_EQ(sale.created_by, "paul");
    // The amount typed includes VAT: 11 600 is 1 160 000 minor units, debited to 571 and split
    // into 1 160 000 / 1.16 = 1 000 000 on 706 and 160 000 on 4431.
    EXPECT_EQ(station.lines_of(sale),
              (Rows{{"571", 1'160'000, 0}, {"706", 0, 1'000'000}, {"4431", 0, 160'000}}));
    EXPECT_TRUE(till->status_label()->text().startsWith(QStringLiteral("✓ ") + qs(sale.number) +
                                                        QStringLiteral(" — Vente Billetterie")))
        << till->status_label()->text().toStdString();
    EXPECT_TRUE(till->amount_field()->text().isEmpty());
    EXPECT_EQ(till->log_model()->rowCount(), 1);
    EXPECT_EQ(till->receipt_operation(), sale.id);

    // ---- a return of two tickets: Alt+R, back on the Return button with
    // Shift+Tab, digits typed there go to the amount; Tab to the quantity.
    press(Qt::Key_R, Qt::AltModifier);
    // A mnemonic clicks its button as an animated click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return till->return_button()->isChecked(); }, 2000));
    ASSERT_EQ(QApplication::focusWidget(), till->amount_field());
    press(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), till->return_button());
    type(QStringLiteral("11600"));
    ASSERT_EQ(QApplication::focusWidget(), till->amount_field());
    // The full number shows that the first digit, typed while the button had the focus, was passed
    // on and not lost in moving the focus.
    EXPECT_EQ(till->amount_field()->text(), QStringLiteral("11600"));
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), till->quantity_field());
    // Ctrl+A selects the quantity already there, so that "2" replaces it instead of joining its
    // digits.
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("2"));
    press(Qt::Key_Return);
    ASSERT_TRUE(failures.seen.empty()) << failures.seen.front();
    ops = service::Till(*station.book.service).operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].kind, "retour");
    EXPECT_EQ(ops[0].quantity, 2);
    // The amount is the total for the line and is not multiplied by the quantity: two tickets at
    // 11 600 still post 1 160 000. The sides are those of the sale reversed, but the rows come in
    // another order, with 706 first.
    EXPECT_EQ(station.lines_of(ops[0]),
              (Rows{{"706", 1'000'000, 0}, {"571", 0, 1'160'000}, {"4431", 160'000, 0}}));
    // Back to a sale for the next customer; the receipt stays the sale's.
    EXPECT_TRUE(till->sale_button()->isChecked());
    EXPECT_EQ(till->receipt_operation(), sale.id);

    // ---- a bad amount is refused in French and nothing is written.
    type(QStringLiteral("12,3456"));
    press(Qt::Key_Return);
    // The refusal is told in the status label and does not go through the failure handler, since
    // `failures.seen` is still empty further down. Both counts stay at 2 because each earlier
    // operation wrote exactly one entry.
    EXPECT_EQ(till->status_label()->text(),
              QStringLiteral("Montant invalide (ex. 15 000 ou 1 250,50)."));
    EXPECT_EQ(station.operation_count(), 2u);
    EXPECT_EQ(station.entry_count(), 2);

    // ---- a customer typed in lower case, completed from the directory.
    till->amount_field()->clear();
    type(QStringLiteral("2 500,50"));
    // The first Tab stops at the quantity, as seen above, and the third reaches the customer. A
    // field added to or removed from this tab order makes the focus assertion fail.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), till->customer_field());
    type(QStringLiteral("aline"));
    // The popup has to be open here, because Down and the first Enter are meant for the suggestion
    // list and not for the customer field.
    ASSERT_TRUE(till->customer_completer()->popup()->isVisible());
    // `model()` is the completer's source model, not its filtered view, so the check covers the
    // names the completer was given. The cast assumes a string list model.
    const auto* names = static_cast<QStringListModel*>(till->customer_completer()->model());
    EXPECT_EQ(names->stringList(), QStringList{QStringLiteral("Aline Mbala")});
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // Enter in the list picks the name; nothing is posted yet.
    EXPECT_EQ(till->customer_field()->text(), QStringLiteral("Aline Mbala"));
    EXPECT_EQ(station.operation_count(), 2u);
    // This second Enter, now in the field itself, posts the sale.
    press(Qt::Key_Return);
    ASSERT_TRUE(failures.seen.empty()) << failures.seen.front();
    ops = service::Till(*station.book.service).operations();
    ASSERT_EQ(ops.size(), 3u) << till->status_label()->text().toStdString();
    // The comma is the decimal mark and the space groups thousands: 2 500,50 becomes 250 050 minor
    // units. The tier code below shows that the sale is linked to the directory, beyond carrying
    // the name.
    EXPECT_EQ(ops[0].amount_minor, 250'050);
    EXPECT_EQ(ops[0].customer, "Aline Mbala");
    EXPECT_FALSE(ops[0].tier_code.empty());
    EXPECT_TRUE(till->status_label()->text().endsWith(QStringLiteral(" — Aline Mbala")));

    // ---- the receipt of the last sale, saved as PDF.
    const std::filesystem::path pdf = station.book.dir.path() / "recu.pdf";
    // Replaces the file dialog, which would otherwise wait for a person. The lambda holds `pdf` by
    // reference, so the prompt is reset right after the click, before the path goes out of scope.
    set_save_path_prompt(
        [&](QWidget*, const QString&, const QString&) { return qs(pdf.string()); });
    QTest::mouseClick(till->pdf_button(), Qt::LeftButton);
    set_save_path_prompt({});
    ASSERT_TRUE(std::filesystem::exists(pdf));
    std::ifstream head(pdf, std::ios::binary);
    // Starts as five NUL characters, so a file shorter than the signature cannot compare equal.
    std::string magic(5, '\0');
    head.read(magic.data(), 5);
    EXPECT_EQ(magic, "%PDF-");

    // A return chosen in the log has no receipt.
    till->log_view()->selectRow(1);
    // Row 1 is the return, the middle one of the three operations. Selecting it clears the receipt
    // of the last sale and disables the PDF button.
    EXPECT_FALSE(till->receipt_operation().has_value());
    EXPECT_FALSE(till->pdf_button()->isEnabled());

    // Blue comes last, so the smaller picture taken after the loop is in that theme too, until
    // Light is put back at the end.
    for (const auto theme : {ThemeKind::Light, ThemeKind::Blue}) {
        window->apply_theme(theme);
        test::save_screenshot(*window,
                              theme == ThemeKind::Blue ? "till-dark.png" : "till-light.png");
    }
    window->resize(980, 700);
    test::save_screenshot(*window, "till-980x700.png");
    EXPECT_TRUE(failures.seen.empty());
    window->apply_theme(ThemeKind::Light);
}

TEST(TillScreen, CashierOfTheTreasuryLandsOnTheTillAmongItsScreens) {
    Station station;
    auto window = station.sign_in("rita", CASHIER_PASSWORD);
    EXPECT_EQ(window->current_screen(), "guichet");
    const auto keys = window->sidebar()->visible_keys();
    for (const char* key : {"guichet", "journal", "ledger", "balance"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    // The second half of the rule: this role sees the accounting screens above but none of these
    // four.
    for (const char* key : {"users", "facturation", "statements", "tools"})
        EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
}

// Finds a button by its accessible name, which must match the label exactly, and gives null when
// there is none. Look it up again after the presets change instead of keeping an earlier pointer.
QPushButton* preset_button(const TillScreen& till, const QString& label) {
    for (QPushButton* b : till.preset_buttons())
        if (b->accessibleName() == label) return b;
    return nullptr;
}

TEST(TillScreen, AccountantShowsAHiddenPresetAtTheCounter) {
    Station station({"pharmacy", "grocery", "hotel", "parking", "airline_ticket"});
    Failures failures;
    auto window = station.sign_in("awa", test::ADMIN_PASSWORD);
    ASSERT_TRUE(window->select_screen("guichet"));
    auto* till = static_cast<TillScreen*>(window->host().built("guichet"));
    ASSERT_TRUE(till->manage_box()->isVisibleTo(till));
    // The ticket office plus the five presets passed to Station. The restaurant is not among them,
    // so it starts hidden and the click below brings the count to 7.
    ASSERT_EQ(till->preset_buttons().size(), 6u);
    // `findText` matches the whole text here, including the suffix that marks a hidden preset, and
    // gives -1 when nothing matches.
    const int restaurant =
        till->manage_box()->findText(QStringLiteral("Restauration — Vente de plats — masqué"));
    ASSERT_GE(restaurant, 0);
    till->manage_box()->setCurrentIndex(restaurant);
    QTest::mouseClick(till->activate_button(), Qt::LeftButton);
    ASSERT_TRUE(failures.seen.empty()) << failures.seen.front();
    // Lets events still queued by the click run before the buttons are counted.
    QApplication::processEvents();
    ASSERT_EQ(till->preset_buttons().size(), 7u);
    QPushButton* restaurant_button =
        preset_button(*till, QStringLiteral("Restauration — Vente de plats"));
    ASSERT_NE(restaurant_button, nullptr);
    QTest::mouseClick(restaurant_button, Qt::LeftButton);
    EXPECT_EQ(till->quantity_caption()->text(), QStringLiteral("Qté (couvert(s))"));
    EXPECT_FALSE(till->vat_switch()->isEnabled());  // no VAT on that preset
    // The dot followed by three digits groups thousands: 15.000 is read as fifteen thousand, or 1
    // 500 000 minor units, and not as fifteen.
    type(QStringLiteral("15.000"));
    press(Qt::Key_Return);
    const auto ops = service::Till(*station.book.service).operations();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].preset_label, "Restauration — Vente de plats");
    EXPECT_EQ(ops[0].amount_minor, 1'500'000);
    EXPECT_EQ(ops[0].tva_minor, 0);
    test::save_screenshot(*window, "till-presets.png");
    window->resize(980, 700);
    test::save_screenshot(*window, "till-presets-980x700.png");
}

TEST(TillScreen, ASaleWhileAnotherWorkstationWritesIsQueuedAndSaysSo) {
    Station station;
    Failures failures;
    // Awa writes from another workstation.
    service::LedrinoService other(station.book.options(service::FrontEnd::Desktop));
    // `other` is built with the same options as the station's book, so both services work on the
    // same data folder. It must take the write lock before Paul's side asks for it, otherwise the
    // sale would be posted at once and not queued.
    service::UserAccounts other_accounts(other);
    ASSERT_TRUE(other_accounts.login("awa", test::ADMIN_PASSWORD).has_value());
    ASSERT_TRUE(other.enable_locking("awa"));
    ASSERT_TRUE(station.book.accounts->login("paul", CASHIER_PASSWORD).has_value());
    // The result is left unread on purpose of the next line, which states what matters: Paul's
    // service does not hold the lock.
    station.book.service->enable_locking("paul");
    ASSERT_FALSE(station.book.service->holds_lock());

    // The screen is driven alone, without a MainWindow. The shell is declared first so that it
    // outlives the screen built on it, and the test calls `refresh()` itself before using the
    // buttons.
    test::BookShell shell(*station.book.service);
    TillScreen screen(shell);
    screen.refresh();
    screen.resize(1000, 800);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    QTest::mouseClick(screen.preset_buttons()[0], Qt::LeftButton);
    type(QStringLiteral("5 000"));
    press(Qt::Key_Return);
    ASSERT_TRUE(failures.seen.empty()) << failures.seen.front();
    EXPECT_EQ(screen.status_label()->text(),
              QStringLiteral("⏳ Vente Billetterie — Train : 5,000.00 CDF — en file d'attente, "
                             "comptabilisée automatiquement dès que le poste principal libère "
                             "l'écriture."));
    // A queued sale exists only as a pending write: no operation and no entry until the lock is
    // free. Being queued is no failure either, as the empty list above shows.
    EXPECT_EQ(station.operation_count(), 0u);
    EXPECT_EQ(station.entry_count(), 0);
    EXPECT_EQ(station.book.service->pending_writes(), 1);
    // No number yet, so no receipt.
    EXPECT_FALSE(screen.receipt_operation().has_value());
}

}  // namespace
}  // namespace ledrino::ui
