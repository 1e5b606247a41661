#pragma once
// Third parties of the service: the directory (create, payment terms, delete),
// the statement of account, lettering of an account's lines, the due-date
// schedule, the aged balance and the overdue customers. Each write checks its
// right, runs in one transaction and writes its audit row.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/tier_store.hpp"
#include "domain/date.hpp"
#include "domain/tier.hpp"
#include "reports/tier_reports.hpp"

namespace ledrino::service {

class LedrinoService;

// What the caller gives to create a third party; absent fields take their defaults.
struct TierInput {
    std::string kind;  // "client" or "fournisseur"
    std::string name;
    std::string phone{};
    std::string email{};
    std::string address{};
    std::string tax_id{};
    std::optional<std::int64_t> payment_terms{};  // 30 when absent
    std::string nif{};
    std::string rccm{};
    std::string id_nat{};
    std::string customer_type{};
    bool vat_registered = false;
};

// The queue form of a creation, and back.
nlohmann::ordered_json tier_queue_form(const TierInput& input);
TierInput tier_from_queue(const nlohmann::ordered_json& data);

struct SubmitTierResult {
    bool queued = false;
    std::optional<domain::Tier> tier;  // the created tier; nothing when queued
};

// A split proposed for a tier's free-text tax identifier.
struct TaxIdProposal {
    std::string code;
    std::string name;
    std::string legacy;  // the free text
    std::string nif;
    std::string rccm;
    std::string id_nat;
    std::string rest;
};

class Tiers {
public:
    explicit Tiers(LedrinoService& service) : service_(service) {}

    // ---- directory (right `post`, deletion `delete`) -------------------------------
    // Creates the account (side D for a client, C for a supplier) and its card
    // in one transaction. Refusals: an unknown kind, an empty name, an unknown
    // customer type, a negative delay.
    domain::Tier add_tier(const TierInput& input);
    // add_tier when this process may write, else queued for the lock holder.
    SubmitTierResult submit_tier(const TierInput& input);
    void set_payment_terms(std::string_view code, std::int64_t days);
    void delete_tier(std::string_view code);
    std::optional<std::int64_t> payment_terms_for(std::string_view account);
    std::optional<domain::Tier> get_tier(std::string_view code);
    std::vector<data::DirectoryRow> directory(std::optional<domain::TierKind> kind = {});

    // ---- fiscal identity (right `post`) -------------------------------------------
    // Sets the given fields, tidied (tax identifier cut to 120, the others to
    // 40); an absent field is untouched. Gives the tier as stored.
    domain::Tier update_tier_identity(std::string_view code,
                                      const data::TierIdentityUpdate& update);
    // For each tier with a free-text identifier and no split field, what
    // split_tax_id finds in it (only those where something was found); with
    // `apply` the fields are also written.
    std::vector<TaxIdProposal> split_tax_ids(bool apply);

    // ---- reports ----------------------------------------------------------------
    reports::Releve releve_tiers(std::string_view code, std::optional<int> year = {});
    std::vector<data::TiersAccountRow> tiers_accounts(std::string_view prefix = "4");
    std::vector<reports::EcheanceItem> echeancier(std::optional<domain::Date> as_of = {},
                                                  std::optional<domain::TierKind> kind = {});
    std::array<reports::AgeBucket, 4> aged_balance(std::string_view code,
                                                   std::optional<domain::Date> as_of = {});
    std::vector<reports::OverdueClient> overdue_clients(std::optional<domain::Date> as_of = {});

    // ---- lettering (right `post`) ----------------------------------------------------
    std::vector<data::OpenItem> open_items(std::string_view code);
    // The same lines a page at a time: at most `limit` after `after` (from the
    // first when null), and the sum of them all.
    std::vector<data::OpenItem> open_items_after(std::string_view code, const data::OpenItem* after,
                                                 std::size_t limit);
    std::int64_t open_items_net(std::string_view code);
    // Gives the lines the account's next letter and returns it. Every id must be
    // a line of that account outside carry-forward and revaluation entries, and
    // the lines must balance; otherwise nothing changes.
    std::string lettrer(std::string_view code, std::span<const std::int64_t> line_ids);
    // Clears the letter of exactly those lines.
    void delettrer(std::span<const std::int64_t> line_ids);

private:
    data::TierStore store();
    LedrinoService& service_;
};

// The replay of a queued creation (kind "add_tier").
std::string replay_add_tier(LedrinoService& service, const nlohmann::ordered_json& data);

}  // namespace ledrino::service
