#pragma once
// The counter till of the service: presets (created hidden, activated by an
// accountant or administrator, changes to what they post confirmed by one's
// password), sales and returns posted with their row in the till's log in one
// transaction, queued from a workstation without the writer's lock, and the
// lists the cashier's screen reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/date.hpp"
#include "domain/till.hpp"

namespace ledrino::service {

class LedrinoService;

// A preset as given for creation or update. On update an empty currency and
// an absent `active` keep what is stored.
struct PresetInput {
    std::string key;
    std::string label;
    std::string unit_label{domain::till::DEFAULT_UNIT};
    std::string revenue_account{};
    std::string treasury_account{};
    std::optional<double> tva_rate{};  // create: 0 when absent; update: kept
    std::string currency{};
    std::optional<bool> active{};
    std::optional<std::vector<domain::till::PresetLine>> lines{};
    // The accountant or administrator who confirms a change to the posting.
    std::string password{};
    std::string confirm_user{};  // empty: the signed-in user
};

// One sale or return as typed at the till.
struct TillInput {
    std::int64_t preset_id = 0;
    std::int64_t amount_minor = 0;  // TTC, operation currency
    std::string currency{};         // empty: the preset's, else the central one
    std::int64_t quantity = 1;
    std::optional<double> tva_rate{};    // absent: the preset's
    std::optional<domain::Date> date{};  // absent: today
    std::string customer{};
};

struct TillSubmitResult {
    bool queued = false;
    std::optional<domain::till::GuichetOperation> operation;  // nothing when queued
};

struct TillDetailLine {
    std::string account;
    std::string account_name;
    std::string label;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// What an operation posted, when and by whom.
struct TillOperationDetail {
    domain::till::GuichetOperation operation;
    std::string preset_key;
    std::string recorded_utc;  // as stored
    std::int64_t entry_id = 0;
    std::string entry_date, journal, description, reference, entry_created_at, entry_created_by;
    std::vector<TillDetailLine> lines;
    std::string operator_username, operator_display_name, operator_role;
    std::string timezone;
    std::string local_time;  // ISO, seconds
    std::string utc_offset;  // +HHMM
    std::string location;    // the company name
};

class Till {
public:
    explicit Till(LedrinoService& service) : service_(service) {}

    std::vector<domain::till::GuichetPreset> presets(bool active_only = true);
    std::optional<domain::till::GuichetPreset> get_preset(std::int64_t id);
    std::optional<domain::till::GuichetPreset> preset_by_key(std::string_view key);

    // Right `guichet_config`. Created hidden.
    domain::till::GuichetPreset create_preset(const PresetInput& input);
    domain::till::GuichetPreset update_preset(std::int64_t id, const PresetInput& input);
    domain::till::GuichetPreset set_preset_active(std::int64_t id, bool active);
    // The confirmer's name (empty with nobody signed in); permission errors
    // otherwise, sharing the sign-in lock-out.
    std::string confirm_change(std::string_view password, std::string_view username = {});

    // Right `guichet`: post now (the entry and the log row together).
    domain::till::GuichetOperation sale(const TillInput& input);
    domain::till::GuichetOperation refund(const TillInput& input);
    domain::till::GuichetOperation post_operation(std::string_view kind, const TillInput& input);
    // Posts when this process may write, else queues for the lock holder.
    TillSubmitResult submit(std::string_view kind, const TillInput& input);

    std::vector<std::string> customers(std::size_t limit = 200);
    // The picker's names that contain `part`, ranked the same way; nothing
    // for an empty part. Reads only the matching rows, for completion as
    // the cashier types.
    std::vector<std::string> customers_containing(std::string_view part, std::size_t limit = 20);
    std::vector<domain::till::GuichetOperation> operations(std::size_t limit = 200);
    std::optional<domain::till::GuichetOperation> find_operation(std::string_view number_or_id);
    // Right `guichet_config`.
    TillOperationDetail operation_detail(std::int64_t id);
    std::string client_code_for_name(std::string_view name);

    // The cash receipt handed over for a sale ("REÇU DE CAISSE" with the
    // operation's number): a printable HTML page, or a PDF file written whole.
    // Refused for a return and for an unknown operation.
    std::string receipt_page(std::int64_t operation_id);
    std::filesystem::path export_receipt_pdf(std::int64_t operation_id,
                                             const std::filesystem::path& path);

private:
    struct Resolved;
    Resolved resolve(std::string_view kind, const TillInput& input, bool replay);
    domain::till::GuichetOperation post_resolved(const Resolved& r);
    std::vector<domain::till::PresetLine> prepare_lines(
        const std::optional<std::vector<domain::till::PresetLine>>& lines, std::string_view revenue,
        std::string_view treasury);
    friend std::string replay_guichet(LedrinoService&, const nlohmann::ordered_json&);

    LedrinoService& service_;
};

// The replay of a queued till operation (the kind "guichet" of the queues).
std::string replay_guichet(LedrinoService& service, const nlohmann::ordered_json& data);

}  // namespace ledrino::service
