#pragma once
// The book's country: whether one was chosen, its profile and tax words, the
// starter currencies it brings, and the confirmation of the country of a book
// that already holds entries.
#include <string_view>

namespace ledrino::seed {
struct CountryProfile;
struct FiscalLabels;
}  // namespace ledrino::seed

namespace ledrino::service {

class LedrinoService;

class CountrySetup {
public:
    explicit CountrySetup(LedrinoService& service) : service_(service) {}

    // `country` names a known profile.
    bool country_chosen() const;
    // The profile of `country` (the default one while none is chosen).
    const seed::CountryProfile& country_profile() const;
    const seed::FiscalLabels& fiscal_labels() const;

    // Right Config: writes every starter currency of the profile (indicative
    // rates, replacing rows of the same code), then prunes the others.
    void apply_country_starter_currencies(std::string_view code);
    // Right Config, for a book that holds entries: the profile's currency
    // must be the book's. Audit "pays du livre".
    void confirm_country(std::string_view code);

    // Whether the standardised-invoice rules of the DR Congo apply: the
    // configured country, or the default one when none is set, is RDC.
    bool fiscal_applies() const;

    // Right "config". The country chosen on the home screen or in the wizard.
    // A book without entries takes the profile's currency and starter
    // currencies, its tax baseline and its words on the payroll accounts; a
    // book that holds entries goes through confirm_country (same currency
    // only). Audit "pays du livre".
    void choose_country(std::string_view code);

    // Right "config". Gives the payroll accounts the country's words where
    // their title is still one the program set (a title a user typed stays);
    // returns how many accounts were retitled. Audit "intitulés du pays".
    int localize_plan_labels();

    // At every opening (the seeding re-adds missing starter currencies): for a
    // chosen country other than the default one, deletes the starter
    // currencies that neither the country, the book nor any row uses.
    void prune_starter_currencies();

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
