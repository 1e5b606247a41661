/*
 * Fills an empty book with one fixed year of sample trading, and supplies the demo folder's path
 * and random passwords for its users. The seeding goes through the service classes instead of
 * writing rows itself, so their rules apply to the sample data too. Its order follows what each
 * step needs: third parties before the entries that use their codes, a purchase before its
 * payment, sales before the VAT settlement, and the counts at the end. One transaction covers all
 * of it except the company identity, and the returned summary carries the passwords to the caller.
 */
#include "service/demo_book.hpp"

#include <array>

#include <fmt/format.h>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/password_hash.hpp"
#include "reports/period.hpp"
#include "service/assets.hpp"
#include "service/assisted_entries.hpp"
#include "service/cost_centers.hpp"
#include "service/data_location.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/payroll.hpp"
#include "service/report_service.hpp"
#include "service/tax_settlement.hpp"
#include "service/tiers.hpp"
#include "service/till.hpp"
#include "service/user_accounts.hpp"

namespace ledrino::service {

namespace {

// Dates and period calls below take their year from here, but references such as "APPORT-2025" and
// "VEH-2025-01" spell it out and must be changed along with it.
constexpr int DEMO_YEAR = 2025;

// The optional is dereferenced untested, so month and day must form a real date, as the constants
// below do.
domain::Date date(unsigned month, unsigned day) {
    return *domain::make_date(DEMO_YEAR, month, day);
}

// Template parameters are text, so their dates are passed in ISO form.
std::string iso(unsigned month, unsigned day) {
    return domain::iso_date(date(month, day));
}

// Counts in calendar days through sys_days, so month ends are crossed correctly: 5 March plus 30
// days is 4 April.
domain::Date plus_days(domain::Date from, std::int64_t days) {
    return domain::Date(std::chrono::sys_days(from) + std::chrono::days(days));
}

// One entry from an operation template, posted.
std::int64_t post_template(LedrinoService& service, std::string_view key,
                           domain::TemplateParams params) {
    AssistedEntries assisted(service);
    domain::JournalEntry entry = assisted.build_from_template(key, std::move(params));
    return service.post(entry);
}

// Prepares a one-line invoice without an id; it enters the book when the caller issues it. The
// unit price is expected in minor units, hence to_minor at the calls.
domain::Invoice invoice_for(const domain::Tier& client, domain::Date on, std::string description,
                            double quantity, std::int64_t unit_price) {
    domain::Invoice invoice;
    invoice.client_code = client.code;
    invoice.inv_date = on;
    // The client's own terms set the date: 12 March with 45 days falls due on 26 April.
    invoice.due_date = plus_days(on, client.payment_terms);
    domain::InvoiceLine line;
    line.description = std::move(description);
    line.quantity = quantity;
    line.unit_price = unit_price;
    line.tva_rate = 0.16;
    line.account_code = "701";
    invoice.lines.push_back(std::move(line));
    return invoice;
}

}  // namespace

// A sibling of the folder resolve_data_dir gives, so demo files stay out of the machine's own
// data. It computes the path and creates nothing.
std::filesystem::path demo_data_dir(const std::filesystem::path& machine_dir) {
    const std::filesystem::path own = resolve_data_dir(machine_dir);
    return own.parent_path() / DEMO_DATA_DIR;
}

// Draws whole passwords until one holds a lower-case letter, an upper-case letter and a digit. The
// length must therefore be at least 3, or the loop cannot end.
std::string random_demo_password(std::size_t length) {
    // No 0/O, 1/l/I: the password is read off a screen and typed.
    constexpr std::string_view LOWER = "abcdefghijkmnopqrstuvwxyz";
    constexpr std::string_view UPPER = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    constexpr std::string_view DIGITS = "23456789";
    // 25 lower-case letters, 24 upper-case letters and 8 digits make 57 characters. 256 % 57 is
    // 28, so the limit is 228: each character answers to exactly four byte values, and bytes from
    // 228 up are dropped.
    const std::string alphabet = std::string(LOWER) + std::string(UPPER) + std::string(DIGITS);
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    for (;;) {
        std::string password;
        // Twice the needed bytes are drawn at a time. About 89 in 100 pass the limit, so one batch
        // is usually enough, and the loop draws another if it is not.
        while (password.size() < length)
            for (const std::uint8_t byte : domain::secure_random_bytes(length * 2))
                if (byte < limit && password.size() < length)
                    password.push_back(alphabet[byte % alphabet.size()]);
        const auto has = [&](std::string_view set) {
            return password.find_first_of(set) != std::string::npos;
        };
        // A password lacking one of the sets is discarded whole. Patching a character in would
        // make some passwords likelier than others.
        if (has(LOWER) && has(UPPER) && has(DIGITS)) return password;
    }
}

std::int64_t book_entry_count(LedrinoService& service) {
    return service.repo().entry_count();
}

// Gives nullopt and changes nothing if the book holds even one entry. Otherwise an exception
// before the commit abandons the whole seeding, so no half-filled book is left.
std::optional<DemoSummary> seed_demo(LedrinoService& service) {
    if (service.repo().entry_count() > 0) return std::nullopt;
    DemoSummary summary;

    data::Transaction tx(service.db());
    UserAccounts accounts(service);
    for (const auto& [name, role, display] :
         std::array<std::array<std::string_view, 3>, 3>{{{"admin", "admin", "Administrateur"},
                                                         {"saisie", "saisie", "Agent de saisie"},
                                                         {"caisse", "caissier", "Caissier"}}}) {
        DemoUser user{std::string(name), std::string(role), random_demo_password()};
        accounts.create_user(user.username, user.password, display, user.role);
        // Moved after create_user has read it. The summary is how the caller learns the generated
        // password.
        summary.users.push_back(std::move(user));
    }

    Tiers tiers(service);
    // The returned Tier is kept because later steps use its code and payment terms, which avoids
    // writing codes out by hand.
    const domain::Tier kin = tiers.add_tier({.kind = "client",
                                             .name = "Kinshasa Distribution SARL",
                                             .phone = "+243 81 000 0001",
                                             .address = "Avenue du Commerce 12, Gombe, Kinshasa",
                                             .payment_terms = 30,
                                             .nif = "A0901234B",
                                             .rccm = "CD/KIN/RCCM/21-B-01234"});
    const domain::Tier matadi = tiers.add_tier({.kind = "client",
                                                .name = "Quincaillerie du Port, Matadi",
                                                .address = "Boulevard du Port 3, Matadi",
                                                .payment_terms = 45});
    const domain::Tier grossiste = tiers.add_tier({.kind = "fournisseur",
                                                   .name = "Grossiste Lubumbashi SPRL",
                                                   .address = "Avenue Lumumba 88, Lubumbashi",
                                                   .payment_terms = 30,
                                                   .nif = "A0705678C"});
    // The result is dropped because no later step trades with this supplier.
    tiers.add_tier({.kind = "fournisseur",
                    .name = "Transports du Kasaï",
                    .address = "Route de Kananga 5, Mbuji-Mayi",
                    .payment_terms = 15});

    CostCenters centers(service);
    // Kept for its id, which tags the purchase below; the other two centers are just created.
    const domain::CostCenter production = centers.add_cost_center("PROD", "Production");
    centers.add_cost_center("COM", "Commercial");
    centers.add_cost_center("ADM", "Administration");

    // Capital comes first so the bank account can bear what follows: 20,000,000 less 8,000,000 for
    // the vehicle and 4,640,000 for the supplier leaves 7,360,000 before any client pays. Template
    // amounts are text written without to_minor.
    post_template(service, "apport_capital",
                  {{"entry_date", iso(1, 2)},
                   {"montant", "20000000"},
                   {"compte_tresorerie", "521"},
                   {"compte_capital", "101"},
                   {"reference", "APPORT-2025"},
                   {"description", "Apport en capital des associés"}});
    {
        domain::JournalEntry vehicle = domain::JournalEntry::simple_minor(
            date(1, 3), "BQ", "Achat d'un véhicule utilitaire", "245", "521",
            domain::to_minor(8000000), "VEH-2025-01");
        service.post(vehicle);
        // The vehicle in the asset register: five years, straight-line.
        domain::assets::Asset asset;
        asset.name = "Véhicule utilitaire";
        asset.category_account = "245";
        asset.amort_account = "2845";
        asset.acquisition_date = date(1, 3);
        // Account, date and cost repeat those of the entry above, so the ledger and the asset
        // register agree. Over five years, 8,000,000 makes 1,600,000 for a full year.
        asset.cost = domain::to_minor(8000000);
        asset.duration_years = 5;
        Assets(service).add_asset(asset);
    }
    const std::int64_t purchase =
        post_template(service, "achat",
                      {{"entry_date", iso(2, 10)},
                       {"montant_ht", "4000000"},
                       {"tva_rate", "0.16"},
                       {"compte_charge", "601"},
                       {"compte_contrepartie", grossiste.code},
                       {"echeance_jours", std::to_string(grossiste.payment_terms)},
                       {"reference", "FA-GL-2025-017"},
                       {"description", "Achat de marchandises — Grossiste Lubumbashi"}});
    // The cost center is attached by entry id once the purchase is posted, which is why that id
    // was kept.
    centers.set_entry_cost_center(purchase, production.id);
    // Clears the purchase exactly: 4,000,000 plus 16% tax of 640,000 is 4,640,000. Change the
    // amount or the rate above and this figure has to follow.
    post_template(service, "reglement_fournisseur",
                  {{"entry_date", iso(3, 10)},
                   {"montant", "4640000"},
                   {"compte_fournisseur", grossiste.code},
                   {"compte_tresorerie", "521"},
                   {"reference", "VIR-2025-0310"},
                   {"description", "Règlement Grossiste Lubumbashi"}});

    Invoices invoices(service);
    // Kept because issuing gives the invoice the id that the payment below dereferences.
    const domain::Invoice first = invoices.issue_new(
        invoice_for(kin, date(3, 5), "Sacs de ciment 50 kg", 100, domain::to_minor(25000)));
    // Not paid anywhere below, so the demo book keeps one open client balance.
    invoices.issue_new(invoice_for(matadi, date(3, 12), "Tôles ondulées galvanisées", 50,
                                   domain::to_minor(18000)));
    // Paid on 25 March, ahead of the due date of 4 April.
    invoices.pay_invoice(*first.id, "521", date(3, 25));

    // Two employees paid for March.
    Payroll payroll(service);
    payroll.add_employee({.name = "Mbuyi Kalala Joseph",
                          .poste = "Magasinier",
                          .matricule = "CT-001",
                          .base_salary = domain::to_minor(850000),
                          .dependents = 2});
    payroll.add_employee({.name = "Nsimba Mujinga Grâce",
                          .poste = "Comptable",
                          .matricule = "CT-002",
                          .base_salary = domain::to_minor(1200000),
                          .dependents = 1});
    // The three calls must stay in this order, after the employees are added: the payslips are
    // made, then posted, then paid from account 521.
    payroll.generate_month(DEMO_YEAR, 3);
    payroll.post_month(DEMO_YEAR, 3);
    payroll.pay_month(DEMO_YEAR, 3, "521", date(3, 31));

    // The counter till: four presets switched on, a day of sales and a return.
    Till till(service);
    // Amounts are in whole currency units, tax included, and are converted to minor units at the
    // sale.
    struct TillSale {
        std::string_view key;
        std::int64_t amount;  // TTC
        std::int64_t quantity;
    };
    for (const TillSale& s : {TillSale{"train_ticket", 45000, 3}, TillSale{"restaurant", 27500, 2},
                              TillSale{"airline_ticket", 580000, 1},
                              TillSale{"clothing", 64000, 4}}) {
        const auto preset = till.preset_by_key(s.key);
        // A missing preset ends the whole seeding, since the exception passes the commit by.
        if (!preset) throw domain::ValueError(fmt::format("Préréglage de caisse introuvable : {}", s.key));
        // The preset is switched on before it is used for a sale.
        till.set_preset_active(*preset->id, true);
        till.sale({.preset_id = *preset->id,
                   .amount_minor = domain::to_minor(s.amount),
                   .quantity = s.quantity,
                   .date = date(3, 20)});
    }
    // The loop has already thrown if this preset is missing, so the test merely unwraps the
    // optional. The 16,000 refunded is a quarter of the 64,000 sold for four.
    if (const auto clothing = till.preset_by_key("clothing"))
        till.refund({.preset_id = *clothing->id,
                     .amount_minor = domain::to_minor(16000),
                     .date = date(3, 21)});

    post_template(service, "depense",
                  {{"entry_date", iso(3, 31)},
                   {"montant", "25000"},
                   {"compte_charge", "627"},
                   {"compte_paiement", "521"},
                   {"reference", "REL-BQ-2025-03"},
                   {"description", "Frais bancaires de mars"}});

    // March's VAT settled when the month's figures allow it (a month with
    // nothing to declare, or a table missing, leaves the rest of the book as it is).
    try {
        // Placed after the March invoices, till operations and bank charge so that they are in the
        // book when the month is settled. Errors of another type than ValueError still end the
        // seeding.
        TaxSettlement(service).post_tva_declaration(DEMO_YEAR, 3);
    } catch (const domain::ValueError&) {
    }
    Assets assets(service);
    // Needs the vehicle registered above, and runs before the counts so that its entries are
    // included.
    assets.post_dotations(DEMO_YEAR);

    // The counts are read back from the book, so they include entries the services post
    // themselves. Entries are limited to the demo year; the other counts are not.
    summary.entries = static_cast<std::int64_t>(service.repo().entries(DEMO_YEAR).size());
    summary.invoices = static_cast<std::int64_t>(invoices.invoices().size());
    summary.tiers = static_cast<std::int64_t>(tiers.directory().size());
    summary.cost_centers = static_cast<std::int64_t>(centers.cost_centers().size());
    summary.employees = static_cast<std::int64_t>(payroll.employees().size());
    summary.assets = static_cast<std::int64_t>(assets.assets().size());
    // Tells the caller the result; the commit does not depend on it.
    summary.balanced =
        ReportService(service).trial_balance(reports::Scope(DEMO_YEAR)).is_balanced();
    service.audit("jeu de démonstration", fmt::format("{} écritures", summary.entries));
    // From here the book counts as filled, and a second call returns nullopt.
    tx.commit();

    // The identity is a setting, written once the book holds the rest.
    service.set_company_identity({{"company", std::string(DEMO_COMPANY)},
                                  {"company_nif", "A1234567Z"},
                                  {"company_rccm", "CD/KIN/RCCM/25-B-00042"},
                                  {"company_idnat", "01-G4701-N12345X"},
                                  {"company_address", "Boulevard du 30 Juin 250, Gombe, Kinshasa"},
                                  {"company_phone", "+243 99 000 0000"},
                                  {"company_email", "contact@congo-trading.example"}});
    return summary;
}

}  // namespace ledrino::service
