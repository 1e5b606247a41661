// Standardised invoices on the desktop: the device's elements typed on an
// issued invoice from the invoicing screen, a supplier's standardised invoice
// attached to a purchase from the month's control of the tax screen, the
// fiscal identity of a third party in the directory, and a book of another
// country where none of it can be recorded.
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "data/sqlite.hpp"
#include "domain/entry.hpp"
#include "service/fiscal_references.hpp"
#include "service/invoices.hpp"
#include "service/tiers.hpp"
#include "ui/fiscal/certificate_control.hpp"
#include "ui/fiscal/certificate_dialog.hpp"
#include "ui/fiscal/fiscal_screen.hpp"
#include "ui/invoices/facturation_screen.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui/tiers/tier_identity_panel.hpp"
#include "ui/tiers/tiers_screens.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::BookShell;

void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void click_row(QTableView* table, int row, int column = 0) {
    const QRect cell = table->visualRect(table->model()->index(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Clicks the tab of the tax screen that holds `page`.
void open_tab(FiscalScreen& screen, QWidget* page) {
    QTabBar* bar = screen.tabs()->tabBar();
    const int index = screen.tabs()->indexOf(page);
    ASSERT_GE(index, 0);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    ASSERT_EQ(screen.tabs()->currentWidget(), page);
}

class CertificatesScreenTest : public ::testing::Test {
protected:
    CertificatesScreenTest() {
        book.open(service::FrontEnd::CommandLine);
        book.service->set_manual_clock(true, "2026-03-20T09:00:00");
        service::Tiers tiers(*book.service);
        client = tiers.add_tier({.kind = "client", .name = "Kasongo SARL"}).code;
        supplier = tiers
                       .add_tier({.kind = "fournisseur",
                                  .name = "Grossiste Lubumbashi",
                                  .tax_id = "NIF : A1234567B; RCCM : CD/LSH/RCCM/15-B-77"})
                       .code;
        domain::Invoice inv;
        inv.client_code = client;
        inv.inv_date = *domain::parse_iso_date("2026-03-05");
        domain::InvoiceLine line;
        line.description = "Conseil";
        line.unit_price = 100'000;
        inv.lines = {line};
        service::Invoices invoices(*book.service);
        invoice = *invoices.issue_invoice(*invoices.save_invoice(inv).id).id;
        auto purchase = domain::JournalEntry{};
        purchase.entry_date = *domain::parse_iso_date("2026-03-10");
        purchase.journal_code = "ACH";
        purchase.description = "Achat marchandises";
        purchase.reference = "FA-778";
        purchase.lines.emplace_back("601", "", 100'000, 0);
        purchase.lines.emplace_back("4452", "", 16'000, 0);
        purchase.lines.emplace_back(supplier, "", 0, 116'000);
        entry = book.service->post(purchase);
        shell = std::make_unique<BookShell>(*book.service);
    }
    ~CertificatesScreenTest() override { qApp->setStyleSheet(QString()); }

    void show(QWidget& w) {
        w.resize(1100, 900);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }

    test::TestBook book;
    std::unique_ptr<BookShell> shell;
    std::string client, supplier;
    std::int64_t invoice = 0, entry = 0;
};

TEST_F(CertificatesScreenTest, InvoiceElementsTypedOnTheInvoicingScreen) {
    FacturationScreen screen(*shell);
    show(screen);
    screen.refresh();
    ASSERT_TRUE(screen.certificate_button()->isVisible());
    ASSERT_TRUE(screen.certificate_button()->isEnabled());
    EXPECT_TRUE(screen.fiscal_notice()->isVisible());  // the company's NIF, RCCM… are missing
    EXPECT_TRUE(screen.fiscal_notice()->text().contains(QStringLiteral("RCCM")));

    click_row(screen.invoice_table(), 0, 2);
    QTest::mouseClick(screen.certificate_button(), Qt::LeftButton);
    CertificateDialog* dialog = screen.certificate_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Facture normalisée"));
    EXPECT_EQ(dialog->recorded_label()->text(), QStringLiteral("Aucun élément enregistré."));

    // A device number with a space is refused, in the dialog, and nothing is written.
    type(dialog->nid_field(), QStringLiteral("DEF 01"));
    type(dialog->code_field(), QStringLiteral("K7Q2"));
    type(dialog->when_field(), QStringLiteral("05/03/2026 14:05"));
    QTest::mouseClick(dialog->record_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->status()->text(),
              QStringLiteral("Le numéro du dispositif (NID) ne contient pas d'espace : "
                             "recopiez-le tel qu'imprimé."));
    service::FiscalReferences refs(*book.service);
    EXPECT_FALSE(refs.invoice_certificate(invoice));

    type(dialog->nid_field(), QStringLiteral("DEF01"));
    type(dialog->qr_field(), QStringLiteral("https://def.example/q?x=1"));
    QTest::keyClick(dialog->qr_field(), Qt::Key_Return);
    const auto recorded = refs.invoice_certificate(invoice);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->def_nid, "DEF01");
    EXPECT_EQ(recorded->certified_at, "2026-03-05 14:05:00");
    EXPECT_EQ(recorded->qr_payload, "https://def.example/q?x=1");
    EXPECT_TRUE(dialog->recorded_label()->text().startsWith(
        QStringLiteral("Enregistré : NID DEF01 · code K7Q2 · 2026-03-05 14:05:00")));
    test::save_screenshot(*dialog, "certificate-invoice-dialog.png");

    // Removing needs a reason.
    QTest::mouseClick(dialog->remove_button(), Qt::LeftButton);
    EXPECT_TRUE(refs.invoice_certificate(invoice));
    type(dialog->reason_field(), QStringLiteral("saisie sur la mauvaise facture"));
    QTest::keyClick(dialog->reason_field(), Qt::Key_Return);
    EXPECT_FALSE(refs.invoice_certificate(invoice));
    EXPECT_FALSE(dialog->remove_button()->isEnabled());
    dialog->close();
}

TEST_F(CertificatesScreenTest, MonthlyControlAndASuppliersStandardisedInvoice) {
    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Light)));
    FiscalScreen screen(*shell);
    show(screen);
    screen.refresh();
    CertificateControl* control = screen.certificates();
    ASSERT_NE(control, nullptr);
    open_tab(screen, control);
    EXPECT_EQ(control->month_box()->currentIndex(), 2);  // March, from the book's clock
    ASSERT_EQ(control->invoice_model()->rowCount(), 1);
    ASSERT_EQ(control->annex_model()->rowCount(), 1);
    EXPECT_EQ(control->summary()->text().toStdString(),
              "1 facture(s) sans facture normalisée · TVA déductible 160.00 CDF, dont "
              "160.00 à risque de rejet");
    EXPECT_TRUE(control->identity_warning()->isVisible());
    test::save_screenshot(*control, "certificate-control-light.png");

    // February holds nothing.
    control->month_box()->setFocus();
    QTest::keyClick(control->month_box(), Qt::Key_Up);
    EXPECT_EQ(control->annex_model()->rowCount(), 0);
    QTest::keyClick(control->month_box(), Qt::Key_Down);
    ASSERT_EQ(control->annex_model()->rowCount(), 1);

    control->annex_table()->scrollTo(control->annex_model()->index(0, 0));
    click_row(control->annex_table(), 0, 2);
    QTest::mouseClick(control->attach_button(), Qt::LeftButton);
    CertificateDialog* dialog = control->dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->supplier_nif_field()->text(),
              QStringLiteral("NIF : A1234567B; RCCM : CD/LSH/RCCM/15-B-77"));
    type(dialog->supplier_nif_field(), QStringLiteral("A1234567B"));
    type(dialog->nid_field(), QStringLiteral("DEF-77"));
    type(dialog->code_field(), QStringLiteral("X9"));
    type(dialog->when_field(), QStringLiteral("2026-03-10"));
    QTest::mouseClick(dialog->record_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->status()->text(),
              QStringLiteral("Éléments de la facture normalisée enregistrés."));
    const auto reference = service::FiscalReferences(*book.service).purchase_reference(entry);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->counterparty_nif, "A1234567B");
    // The control follows at once.
    EXPECT_EQ(control->annex_model()
                  ->data(control->annex_model()->index(0, 4), Qt::DisplayRole)
                  .toString(),
              QStringLiteral("Justifiée — NID DEF-77"));
    EXPECT_TRUE(control->summary()->text().endsWith(QStringLiteral("dont 0.00 à risque de rejet")));
    dialog->close();

    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Blue)));
    control->refresh();
    test::save_screenshot(*control, "certificate-control-dark.png");
}

TEST_F(CertificatesScreenTest, FiscalIdentityOfAThirdPartyInTheDirectory) {
    DirectoryScreen screen(*shell);
    show(screen);
    screen.refresh();
    TierIdentityPanel* panel = screen.identity();
    EXPECT_FALSE(panel->nif_field()->isEnabled());
    click_row(screen.table(), 0, 2);  // the client comes first (kind, then code)
    ASSERT_TRUE(panel->nif_field()->isEnabled());
    type(panel->nif_field(), QStringLiteral("b7654321c"));
    panel->type_box()->setFocus();
    QTest::keyClick(panel->type_box(), Qt::Key_Down);  // the first type of the list
    QTest::mouseClick(panel->vat_box(), Qt::LeftButton);
    QTest::mouseClick(panel->save_button(), Qt::LeftButton);
    const auto saved = service::Tiers(*book.service).get_tier(client);
    EXPECT_EQ(saved->nif, "b7654321c");
    EXPECT_EQ(saved->customer_type, "assujetti_tva");
    EXPECT_TRUE(saved->vat_registered);

    // The supplier's free text: proposed, then applied on the second click.
    QTest::mouseClick(panel->propose_button(), Qt::LeftButton);
    EXPECT_TRUE(
        panel->status()->text().contains(QStringLiteral("NIF A1234567B · RCCM "
                                                        "CD/LSH/RCCM/15-B-77")));
    EXPECT_TRUE(service::Tiers(*book.service).get_tier(supplier)->nif.empty());
    ASSERT_TRUE(panel->apply_button()->isVisible());
    test::save_screenshot(screen, "directory-fiscal-identity.png");
    QTest::mouseClick(panel->apply_button(), Qt::LeftButton);
    EXPECT_EQ(service::Tiers(*book.service).get_tier(supplier)->rccm, "CD/LSH/RCCM/15-B-77");
    EXPECT_FALSE(panel->apply_button()->isVisible());
}

TEST_F(CertificatesScreenTest, AnotherCountryShowsWhatIsComingAndRecordsNothing) {
    book.service->config().set("country", "CIV");
    FacturationScreen invoices(*shell);
    show(invoices);
    invoices.refresh();
    EXPECT_TRUE(invoices.certificate_button()->isVisible());
    EXPECT_FALSE(invoices.certificate_button()->isEnabled());
    EXPECT_TRUE(invoices.certificate_button()->toolTip().startsWith(
        QStringLiteral("Bientôt disponible — Facture normalisée électronique (FNE, DGI).")));
    EXPECT_FALSE(invoices.fiscal_notice()->isVisible());

    FiscalScreen fiscal(*shell);
    show(fiscal);
    fiscal.refresh();
    open_tab(fiscal, fiscal.certificates());
    EXPECT_TRUE(fiscal.certificates()->regime_label()->isVisible());
    EXPECT_FALSE(fiscal.certificates()->attach_button()->isVisible());

    book.service->config().set("country", "GNQ");
    invoices.refresh();
    EXPECT_FALSE(invoices.certificate_button()->isVisible());
    EXPECT_EQ(
        book.service->db().query_value<std::int64_t>("SELECT count(*) FROM fiscal_certificates"),
        0);
}

}  // namespace
}  // namespace ledrino::ui
