/*
 * Runs the ticket-desk code against a real book in a temporary folder: sales and returns become
 * numbered operations with ledger entries, presets decide the accounts and the journal, and
 * refusals must leave the tables as they were. A command-line service with nobody signed in
 * prepares the users, one extra account and the presets; some tests then open desktop services on
 * the same folder to bring in rights, password confirmation and queueing. Results are read back
 * through the repository, the audit log or plain SQL. Order matters: a preset must be activated
 * before it sells, and a queued sale reaches the tables once the lock holder has replayed it.
 */
#include "service/till.hpp"

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/errors.hpp"
#include "domain/password_hash.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/queued_writes.hpp"
#include "service/tiers.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
namespace till = domain::till;
using namespace std::chrono_literals;
using Rows = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>>;

// A fixed salt, paired with a count of only 1000 in add_user, keeps user creation quick for a
// fixture that is rebuilt before each test.
constexpr std::uint8_t SALT[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Holds one book per test. Helpers fetch what they need from the shared service each time, so a
// test can mix them with its own desktop services and still see the same data.
class TillTest : public ::testing::Test {
protected:
    // Users are written straight to the store, so no sign-in or administrator right is needed
    // here. Account 7071 is added by SQL because the presets that split revenue 90/10 post to it.
    TillTest() {
        service = open(FrontEnd::CommandLine);
        users = std::make_unique<data::UserStore>(service->db());
        add_user("alice", "comptable", "secret-alice");
        add_user("cai", "caissier", "secret-cai");
        service->db().execute(
            "INSERT INTO accounts (code, name, side) VALUES ('7071', 'Bagages', 'C')");
    }

    // Can be called again while the first service is still open: every service gets the same
    // folder, so two of them behave like two programs sharing one book.
    std::unique_ptr<LedrinoService> open(FrontEnd front_end) {
        ServiceOptions options = testing::book_options(dir.path(), front_end);
        // The lambda captures the fixture and reads its clock value at each call, so the fixture
        // must outlive the services. The year in the expected operation numbers stays fixed
        // whatever day the tests run.
        options.device_clock = [this] { return now; };
        return std::make_unique<LedrinoService>(options);
    }

    void add_user(const std::string& name, const std::string& role, const std::string& password) {
        users->create_user(
            domain::User{.id = {}, .username = name, .display_name = {}, .role = role},
            domain::hash_password(password, SALT, 1000));
    }

    // A new Till per call works because what must last is kept in the book, not in the Till
    // object.
    Till till() { return Till(*service); }

    // Both dereferences assume the key exists; call it only with the key of a preset already
    // stored.
    std::int64_t preset_id(const std::string& key) { return *till().preset_by_key(key)->id; }

    // The built-in 571/706 ticket office, activated, at `rate`.
    std::int64_t ticket_office(double rate) {
        // Taken by value, so the input built from it does not depend on the temporary Till.
        const auto p = *till().preset_by_key("train_ticket");
        // Lines are left unset, which keeps the preset's own accounts: the later entries still
        // post to 571 and 706. Label and unit are copied over so that only the rate changes.
        PresetInput input{
            .key = p.key, .label = p.label, .unit_label = p.unit_label, .tva_rate = rate};
        till().update_preset(*p.id, input);
        // Updating does not activate, and a sale on an inactive preset is refused, so this
        // separate step is required.
        till().set_preset_active(*p.id, true);
        return *p.id;
    }

    // Flattens an entry to (account, label, debit, credit) tuples in stored order, so one
    // comparison checks accounts, texts, amounts and line order together. The entry must exist,
    // since the record is dereferenced unchecked.
    Rows lines_of(std::int64_t entry_id) {
        Rows rows;
        const auto record = service->repo().entry_record(entry_id);
        for (const auto& l : record->lines)
            rows.emplace_back(l.account, l.label, l.debit, l.credit);
        return rows;
    }

    // A query that yields no value gives -1, which no expected count equals, so it shows up as a
    // failure instead of passing for zero.
    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }

    // The log comes newest first; inserting each match at the front turns it round, so back() is
    // the latest row for that action.
    std::vector<data::AuditRow> audit(const std::string& action) {
        std::vector<data::AuditRow> rows;
        for (auto& row : users->audit_log(100'000))
            if (row.action == action) rows.insert(rows.begin(), row);
        return rows;
    }

    // Declared first and therefore destroyed last: the services and the user store close their
    // database before the folder goes away.
    testing::TempDir dir;
    std::chrono::system_clock::time_point now =
        std::chrono::sys_days{std::chrono::year{2025} / std::chrono::March / 10} + 9h;
    std::unique_ptr<LedrinoService> service;
    std::unique_ptr<data::UserStore> users;
};

// The amount typed includes the tax. At 16 %, 1,160,000 splits into 1,160,000 / 1.16 = 1,000,000
// of revenue and 160,000 of tax, and the return reverses the same three amounts.
TEST_F(TillTest, SaleAndReturnPostTheMirrorEntriesWithTheirNumbers) {
    const std::int64_t id = ticket_office(0.16);
    const TillInput input{.preset_id = id,
                          .amount_minor = 1'160'000,
                          .quantity = 2,
                          .date = testing::day("2025-03-10")};
    // The entry label joins the preset's label with the quantity and unit, which is why the
    // quantity of 2 appears in the text while the amount is not multiplied by it.
    const till::GuichetOperation sale = till().sale(input);
    const std::string label = "Billetterie — Train — 2 billet(s)";
    EXPECT_EQ(sale.number, "GCH-2025-0001");
    EXPECT_EQ(sale.tva_minor, 160'000);
    EXPECT_EQ(lines_of(*sale.entry_id), (Rows{{"571", label, 1'160'000, 0},
                                              {"706", label, 0, 1'000'000},
                                              {"4431", "TVA collectée", 0, 160'000}}));
    const auto record = *service->repo().entry_record(*sale.entry_id);
    EXPECT_EQ(record.journal, "CAI");
    EXPECT_EQ(record.reference, "GCH-2025-0001");

    // The same input is reused for the return. It takes the next number from the series shared
    // with sales, and its lines start with the revenue debit rather than the cash line.
    const till::GuichetOperation back = till().refund(input);
    EXPECT_EQ(back.number, "GCH-2025-0002");
    EXPECT_EQ(lines_of(*back.entry_id), (Rows{{"706", label, 1'000'000, 0},
                                              {"571", label, 0, 1'160'000},
                                              {"4431", "TVA collectée (retour)", 160'000, 0}}));

    // Operations are listed newest first, so the return is at index 0 and the sale at index 1. The
    // size is asserted fatally because the indexing below relies on it.
    const auto log = till().operations();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, "retour");
    EXPECT_EQ(log[0].preset_label, "Billetterie — Train");
    EXPECT_EQ(log[1].entry_id, sale.entry_id);
    // The entry belongs to its operation: it cannot be deleted on its own.
    EXPECT_EQ(till().find_operation("GCH-2025-0001")->id, sale.id);
    // The same lookup accepts the internal id written as text as well as the printed number.
    EXPECT_EQ(till().find_operation(std::to_string(*back.id))->number, "GCH-2025-0002");
}

TEST_F(TillTest, MultiAccountPresetsSplitTheirSharesAndPickTheJournal) {
    // Each line gives the side, the account, its share in percent and a text added to the entry
    // label. Shares total 100 on each side: 100 on the debit, 90 + 10 on the credit.
    const std::vector<till::PresetLine> split{{"debit", "571", 100, ""},
                                              {"credit", "706", 90, "transport"},
                                              {"credit", "7071", 10, "bagages"}};
    till::GuichetPreset p = till().create_preset(
        {.key = "bus", .label = "Bus", .unit_label = "billet(s)", .lines = split});
    EXPECT_FALSE(p.active);
    // The single-account fields are still filled for a preset made from lines: 706 is its first
    // credit account and 571 its debit account.
    EXPECT_EQ(p.revenue_account, "706");
    EXPECT_EQ(p.treasury_account, "571");
    EXPECT_EQ(p.currency, service->currency());
    // Creation leaves the preset inactive, so the very same sale is refused here and accepted
    // after activation.
    EXPECT_THROW(till().sale({.preset_id = *p.id, .amount_minor = 1'000'000}), domain::ValueError);
    till().set_preset_active(*p.id, true);
    const auto sale = till().sale({.preset_id = *p.id, .amount_minor = 1'000'000});
    // With no quantity given the label says 1. The 1,000,000 is divided 900,000 / 100,000, and a
    // line's own text is appended only where it is not empty, so the cash line has the bare label.
    EXPECT_EQ(lines_of(*sale.entry_id),
              (Rows{{"571", "Bus — 1 billet(s)", 1'000'000, 0},
                    {"706", "Bus — 1 billet(s) — transport", 0, 900'000},
                    {"7071", "Bus — 1 billet(s) — bagages", 0, 100'000}}));

    // A bank preset posts in BQ; a line rounding to 0 is left out.
    const auto bank =
        till().create_preset({.key = "banque",
                              .label = "Banque",
                              .unit_label = "u",
                              .lines = std::vector<till::PresetLine>{{"debit", "5211", 99.99, ""},
                                                                     {"debit", "571", 0.01, ""},
                                                                     {"credit", "706", 100, ""}}});
    till().set_preset_active(*bank.id, true);
    // For an amount of 50, the 99.99 % line is 49.995 and rounds to 50, while the 0.01 % line is
    // 0.005 and rounds to 0. The remaining two lines still balance at 50.
    const auto small = till().sale({.preset_id = *bank.id, .amount_minor = 50});
    EXPECT_EQ(service->repo().entry_record(*small.entry_id)->journal, "BQ");
    EXPECT_EQ(lines_of(*small.entry_id),
              (Rows{{"5211", "Banque — 1 u", 50, 0}, {"706", "Banque — 1 u", 0, 50}}));
}

// Walks through refused operations and refused presets, checks the exact message of each, then
// counts rows once at the end. One refusal that wrote something would therefore spoil the totals.
TEST_F(TillTest, RefusalsWriteNothing) {
    const std::int64_t id = ticket_office(0);
    const std::int64_t hidden = preset_id("hotel");
    // The first case breaks two rules, an inactive preset and a zero amount, and expects the
    // inactive message, which fixes the order of the checks. The rate cases show that 1.0 is
    // already too high: the range is 0 up to but not including 100 %.
    const struct {
        std::string kind;
        TillInput input;
        std::string message;
    } operations[] = {
        {"vente", {.preset_id = hidden, .amount_minor = 0}, std::string(till::INACTIVE_TILL)},
        {"vente", {.preset_id = 999, .amount_minor = 100}, "Guichet introuvable."},
        {"echange",
         {.preset_id = id, .amount_minor = 100},
         "Type d'opération de guichet inconnu : echange"},
        {"vente", {.preset_id = id, .amount_minor = 0}, "Le montant doit être positif."},
        {"retour",
         {.preset_id = id, .amount_minor = 100, .quantity = 0},
         "La quantité doit être positive."},
        {"vente",
         {.preset_id = id, .amount_minor = 100, .tva_rate = 1.0},
         "Le taux de TVA doit être compris entre 0 et 100 %."},
        {"vente",
         {.preset_id = id, .amount_minor = 100, .tva_rate = -0.1},
         "Le taux de TVA doit être compris entre 0 et 100 %."},
    };
    for (const auto& c : operations) {
        try {
            // Goes through the general entry point that takes the kind as text, because sale() and
            // refund() could not pass an unknown kind.
            till().post_operation(c.kind, c.input);
            // Reached only if nothing was thrown. It records a failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const domain::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    // One debit plus the twelve credits added below makes 13 lines, one above the limit of 12. The
    // credit shares total only 12 %, yet the message about the number of accounts is the one
    // expected.
    std::vector<till::PresetLine> thirteen{{"debit", "571", 100, ""}};
    for (int i = 0; i < 12; ++i) thirteen.push_back({"credit", "70" + std::to_string(i), 1, ""});
    const struct {
        PresetInput input;
        std::string message;
    } presets[] = {
        {{.key = " ", .label = "X", .revenue_account = "706", .treasury_account = "571"},
         "La clé du guichet est obligatoire."},
        {{.key = "x", .label = "X", .lines = thirteen}, "Un guichet comporte au plus 12 comptes."},
        {{.key = "x", .label = "X", .revenue_account = "4431", .treasury_account = "571"},
         "Ligne 2 : la TVA collectée (4431) est ajoutée automatiquement d'après le taux ; ne "
         "l'ajoutez pas comme compte du guichet."},
        {{.key = "x", .label = "X", .revenue_account = "7999", .treasury_account = "571"},
         "Compte « 7999 » introuvable dans le plan comptable."},
        {{.key = "x",
          .label = "X",
          .revenue_account = "706",
          .treasury_account = "571",
          .tva_rate = 1.0},
         "Le taux de TVA doit être compris entre 0 et 100 %."},
        {{.key = "x", .label = " ", .revenue_account = "706", .treasury_account = "571"},
         "Le libellé du guichet est obligatoire."},
        {{.key = "hotel", .label = "X", .revenue_account = "706", .treasury_account = "571"},
         "Un guichet « hotel » existe déjà."},
    };
    for (const auto& c : presets) {
        try {
            till().create_preset(c.input);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const domain::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // No entry and no operation may exist. The 12 presets are those the book starts with, since
    // ticket_office changes one of them and adds none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM guichet_operations"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM guichet_presets"), 12);
}

// A sale writes a ledger entry and an operation row, and both must be kept or dropped as one. A
// trigger makes the second write fail to prove that the first is undone.
TEST_F(TillTest, TheEntryAndTheLogRowAreWrittenTogether) {
    const std::int64_t id = ticket_office(0);
    service->db().exec(
        "CREATE TRIGGER refuse_log BEFORE INSERT ON guichet_operations "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // Any standard exception is accepted, since the failure comes from the database and not from a
    // rule of the till.
    EXPECT_THROW(till().sale({.preset_id = id, .amount_minor = 500}), std::exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    service->db().exec("DROP TRIGGER refuse_log");
    // The first number is still free: the failed attempt was undone together with the number it
    // would have taken.
    EXPECT_EQ(till().sale({.preset_id = id, .amount_minor = 500}).number, "GCH-2025-0001");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 1);
}

// The customer's name is trimmed and compared ignoring case with the customer accounts, but kept
// as typed on the operation. A name with no account is accepted and leaves the tier code empty.
TEST_F(TillTest, CustomersMatchTheirAccountAndRankByUse) {
    const std::int64_t id = ticket_office(0);
    const domain::Tier aline = Tiers(*service).add_tier({.kind = "client", .name = "Aline"});
    Tiers(*service).add_tier({.kind = "client", .name = "Éric"});
    const auto sale = till().sale({.preset_id = id, .amount_minor = 100, .customer = " aline "});
    EXPECT_EQ(sale.customer, "aline");
    EXPECT_EQ(sale.tier_code, aline.code);
    EXPECT_EQ(till().sale({.preset_id = id, .amount_minor = 100, .customer = "Bob"}).tier_code, "");
    till().sale({.preset_id = id, .amount_minor = 100, .customer = "bob"});
    // Bob and bob merge into one name with two uses, shown in the latest spelling. Aline follows
    // with one use and is not repeated from her account; Éric, never used, comes last.
    EXPECT_EQ(till().customers(), (std::vector<std::string>{"bob", "aline", "Éric"}));
}

TEST_F(TillTest, CompletionReadsOnlyTheNamesThatContainWhatIsTyped) {
    const std::int64_t id = ticket_office(0);
    Tiers(*service).add_tier({.kind = "client", .name = "Aline"});
    Tiers(*service).add_tier({.kind = "client", .name = "Zaline SA"});
    Tiers(*service).add_tier({.kind = "fournisseur", .name = "Line Transports"});
    Tiers(*service).add_tier({.kind = "client", .name = "100% Coton"});
    // Gives Aline two uses in two spellings and Caroline one. Bob has the most uses but does not
    // contain the text, so ranking cannot bring him in.
    for (const char* who : {"Caroline", "ALINE", "aline", "Bob", "Bob", "Bob"})
        till().sale({.preset_id = id, .amount_minor = 100, .customer = who});
    // Used names first (merged ignoring case, latest spelling), then customer
    // tiers; suppliers and names without the text are not read.
    EXPECT_EQ(till().customers_containing("LiNe"),
              (std::vector<std::string>{"aline", "Caroline", "Zaline SA"}));
    // The limit cuts the list after ranking, so the customer account with no use is the one
    // dropped.
    EXPECT_EQ(till().customers_containing("line", 2),
              (std::vector<std::string>{"aline", "Caroline"}));
    // LIKE's wildcards are plain text here.
    EXPECT_EQ(till().customers_containing("%"), (std::vector<std::string>{"100% Coton"}));
    EXPECT_EQ(till().customers_containing("_"), (std::vector<std::string>{}));
    // Blank text means no search at all and returns nothing, rather than matching every name.
    EXPECT_TRUE(till().customers_containing("  ").empty());
}

// The same receipt is checked as a page and as a PDF. A return must be refused before a file is
// created.
TEST_F(TillTest, TheReceiptOfASaleCarriesItsNumberAndARefundHasNone) {
    const std::int64_t id = ticket_office(0.16);
    Tiers(*service).add_tier({.kind = "client", .name = "Aline"});
    const auto sale = till().sale({.preset_id = id,
                                   .amount_minor = 1'160'000,
                                   .quantity = 2,
                                   .date = testing::day("2025-03-10"),
                                   .customer = "aline"});
    const std::string page = till().receipt_page(*sale.id);
    // The amount in words shows the unit: 1,160,000 minor units are 11,600 francs.
    for (const char* expected :
         {"REÇU DE CAISSE", "GCH-2025-0001", "aline", "Billetterie — Train — 2 billet(s)",
          "Espèces", "Onze mille six cents francs congolais"})
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
    // Matches only up to the rate's digits, leaving the spacing before the percent sign out of the
    // check.
    EXPECT_NE(page.find("TVA (16"), std::string::npos);

    const fs::path pdf = dir.path() / "recu.pdf";
    till().export_receipt_pdf(*sale.id, pdf);
    // The dash makes pdftotext write to its standard output, where the text can be searched. The
    // test needs that tool at this path.
    const auto text = testing::run_program("/usr/bin/pdftotext", {pdf.string(), "-"}, dir.path());
    EXPECT_NE(text.out.find("GCH-2025-0001"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("REÇU DE CAISSE"), std::string::npos);

    const auto back = till().refund({.preset_id = id, .amount_minor = 1'160'000});
    try {
        till().export_receipt_pdf(*back.id, dir.path() / "retour.pdf");
        FAIL() << "a return has no receipt";
    } catch (const domain::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Le reçu se remet pour une vente : un retour n'en a pas (" + back.number + ").");
    }
    // The refusal must come before the output is opened, or an empty file would be left behind.
    EXPECT_FALSE(fs::exists(dir.path() / "retour.pdf"));
    EXPECT_THROW(till().receipt_page(9999), domain::ValueError);
}

// On the desktop, changing the accounts or shares of a preset needs a password from someone
// entitled to confirm, even when an accountant is already signed in. Changes to the label alone do
// not.
TEST_F(TillTest, ChangesToWhatAPresetPostsNeedAnAccountantsPassword) {
    const auto desk = open(FrontEnd::Desktop);
    desk->set_current_user(users->get_user("alice")->user);
    Till t(*desk);
    const std::vector<till::PresetLine> split{{"debit", "571", 100, ""},
                                              {"credit", "706", 90, "transport"},
                                              {"credit", "7071", 10, "bagages"}};
    EXPECT_THROW(t.create_preset({.key = "bus", .label = "Bus", .lines = split}),
                 domain::PermissionError);
    const auto bus =
        t.create_preset({.key = "bus", .label = "Bus", .lines = split, .password = "secret-alice"});
    // The audit detail records each line with its share, the rate and who confirmed, so the former
    // posting rules can be traced later.
    EXPECT_EQ(audit("guichet créé").back().detail,
              "bus — Bus — debit 571 100 %, credit 706 90 %, credit 7071 10 % — TVA 0 % — "
              "confirmé par alice");

    // The label alone: no password asked.
    t.update_preset(*bus.id, {.label = "Bus express", .unit_label = "billet(s)"});
    EXPECT_EQ(audit("guichet modifié").back().detail, "bus — Bus express");

    std::vector<till::PresetLine> changed = split;
    changed[1].share = 80;
    changed[2].share = 20;
    const PresetInput shares{.label = "Bus express", .lines = changed};
    try {
        // A missing password is counted as a failed attempt: one of five is used, so the message
        // says 4 are left.
        t.update_preset(*bus.id, shares);
        ADD_FAILURE() << "share change accepted without a password";
    } catch (const domain::PermissionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Confirmation refusée : identifiant ou mot de passe incorrect (4 essai(s) "
                  "restant(s)).");
    }
    // The password is right for the named user, so the refusal concerns the role: knowing a valid
    // password is not enough to confirm.
    PresetInput by_cashier = shares;
    by_cashier.password = "secret-cai";
    by_cashier.confirm_user = "cai";
    try {
        t.update_preset(*bus.id, by_cashier);
        ADD_FAILURE() << "a cashier confirmed";
    } catch (const domain::PermissionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "« cai » ne peut pas confirmer : seul un comptable ou un administrateur valide "
                  "les comptes d'un guichet.");
    }
    // Reads the preset back to show that neither refusal changed the stored share.
    EXPECT_EQ(t.get_preset(*bus.id)->lines()[1].share, 90);
    PresetInput confirmed = shares;
    confirmed.password = "secret-alice";
    t.update_preset(*bus.id, confirmed);
    EXPECT_EQ(t.get_preset(*bus.id)->lines()[1].share, 80);
    EXPECT_TRUE(audit("guichet modifié").back().detail.ends_with(" — confirmé par alice"));

    // The success forgot the earlier failure; five wrong passwords lock the name, as at sign-in.
    PresetInput wrong = shares;
    // The copy has its own lines, so these edits leave the earlier input untouched. 70 + 30 still
    // totals 100, so the password is what gets refused.
    wrong.lines->at(1).share = 70;
    wrong.lines->at(2).share = 30;
    wrong.password = "faux";
    std::vector<std::string> messages;
    // Six tries against a limit of five: the fourth leaves 1, the fifth locks the name, and the
    // sixth is turned away by the lock with a different message.
    for (int i = 0; i < 6; ++i) {
        try {
            t.update_preset(*bus.id, wrong);
        } catch (const domain::PermissionError& e) {
            messages.push_back(e.what());
        }
    }
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[3],
              "Confirmation refusée : identifiant ou mot de passe incorrect (1 essai(s) "
              "restant(s)).");
    EXPECT_EQ(messages[4],
              "Confirmation refusée : identifiant ou mot de passe incorrect — compte verrouillé "
              "pour 20 min.");
    EXPECT_EQ(messages[5],
              "Compte « alice » verrouillé après trop d'essais : réessayez dans 20 min.");

    // A cashier sells but configures nothing and reads no detail.
    desk->set_current_user(users->get_user("cai")->user);
    EXPECT_THROW(t.set_preset_active(*bus.id, true), domain::PermissionError);
    desk->set_current_user(users->get_user("alice")->user);
    // Activation asks for no password, so it succeeds although alice's name has just been locked
    // for confirmations.
    t.set_preset_active(*bus.id, true);
    EXPECT_EQ(t.get_preset(*bus.id)->activated_by, "alice");
    desk->set_current_user(users->get_user("cai")->user);
    const auto sale = t.sale({.preset_id = *bus.id, .amount_minor = 1000});
    EXPECT_EQ(sale.created_by, "cai");
    // Selling and reading the detail are separate rights: the cashier is refused even for the sale
    // he has just made.
    EXPECT_THROW(t.operation_detail(*sale.id), domain::PermissionError);
    desk->set_current_user(users->get_user("alice")->user);
    const TillOperationDetail detail = t.operation_detail(*sale.id);
    EXPECT_EQ(detail.preset_key, "bus");
    EXPECT_EQ(detail.journal, "CAI");
    EXPECT_EQ(detail.operator_username, "cai");
    // One debit and two credits. The rate is 0, so no tax line is added.
    EXPECT_EQ(detail.lines.size(), 3u);
    EXPECT_EQ(detail.lines[0].account_name, "Caisse");
    EXPECT_FALSE(detail.local_time.empty());
    EXPECT_THROW(t.operation_detail(999), domain::ValueError);
}

// Two desktop services share the book, and only one can hold the lock. The other queues its sales,
// and the holder later writes them under the cashier's name after checking his right again.
TEST_F(TillTest, QueuedSalesAreReplayedAsTheCashierOrReviewedWhenTheRightIsGone) {
    const std::int64_t id = ticket_office(0.16);
    const auto holder = open(FrontEnd::Desktop);
    const auto counter = open(FrontEnd::Desktop);
    holder->set_current_user(users->get_user("alice")->user);
    ASSERT_TRUE(holder->enable_locking("alice"));
    counter->set_current_user(users->get_user("cai")->user);
    // The second service must fail to get the lock; otherwise its submissions would be written at
    // once and nothing would be queued.
    ASSERT_FALSE(counter->enable_locking("cai"));

    Till at_counter(*counter);
    // Input is checked when submitted, so the cashier hears of a mistake immediately instead of it
    // turning up during the replay.
    EXPECT_THROW(at_counter.submit("vente", {.preset_id = id, .amount_minor = 0}),
                 domain::ValueError);
    for (int i = 0; i < 3; ++i) {
        const TillSubmitResult r = at_counter.submit(
            "vente", {.preset_id = id, .amount_minor = 1'160'000, .customer = "Aline"});
        EXPECT_TRUE(r.queued);
        // A queued submission has no operation yet, because its number is given only when the
        // holder applies it.
        EXPECT_FALSE(r.operation);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM guichet_operations"), 0);
    // One tick of the holder applies the three waiting sales; the count just above was still zero.
    EXPECT_EQ(holder->lock_tick().applied, 3);
    const auto log = Till(*holder).operations();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].number, "GCH-2025-0003");
    EXPECT_EQ(log[0].created_by, "cai");
    EXPECT_EQ(log[0].customer, "Aline");
    EXPECT_EQ(log[0].tva_minor, 160'000);
    EXPECT_EQ(holder->repo().entry_record(*log[0].entry_id)->created_by, "cai");
    // Replaying on behalf of the cashier must not leave the holder signed in as someone else.
    EXPECT_EQ(holder->current_user()->username, "alice");

    // Queued, then the cashier loses the right before the replay.
    at_counter.submit("retour", {.preset_id = id, .amount_minor = 100});
    // The right is judged at replay time, not when the operation was queued, so changing the role
    // in between is enough to block it.
    users->set_user_role(*users->get_user("cai")->user.id, "lecture");
    const DrainResult drained = QueuedWrites(*holder).drain_outboxes();
    EXPECT_EQ(drained.applied, 0);
    EXPECT_EQ(drained.failed, 1);
    // An operation that cannot be applied is kept with its reason in a review file named after the
    // user, instead of disappearing.
    std::ifstream review(dir.path() / "ledrino_data" / "outbox" / "cai.review.jsonl");
    std::string line;
    std::getline(review, line);
    EXPECT_NE(line.find("« cai » n'a pas le droit « guichet » : opération non appliquée."),
              std::string::npos)
        << line;
    EXPECT_EQ(count("SELECT COUNT(*) FROM guichet_operations"), 3);
}

}  // namespace
}  // namespace ledrino::service
