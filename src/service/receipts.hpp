#pragma once
// Cash receipts and payment acknowledgements of the service: issuing a cash
// receipt (its number and treasury entry together), the acknowledgement of a
// paid invoice, cancelling by reversal, the lists and the printed documents.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/receipt.hpp"

namespace ledrino::service {

class LedrinoService;

struct CashReceiptInput {
    std::string payer;
    std::int64_t amount_minor = 0;  // tax included, receipt currency
    std::string account;            // treasury account (class 5)
    std::string counterpart;        // account credited
    std::string currency{};         // empty: the central currency
    std::optional<double> rate{};   // absent: the stored rate
    std::string motif{};
    std::string mode{domain::DEFAULT_RECEIPT_MODE};
    std::string tier_code{};
    double tva_rate = 0;
    std::optional<domain::Date> date{};  // absent: today
};

class Receipts {
public:
    explicit Receipts(LedrinoService& service) : service_(service) {}

    domain::Receipt create_cash_receipt(const CashReceiptInput& input);
    // Returns the invoice's active acknowledgement when it has one.
    domain::Receipt issue_quittance(std::int64_t invoice_id, std::string_view mode = {});
    domain::Receipt void_receipt(std::int64_t id);

    std::vector<domain::Receipt> receipts(std::optional<domain::ReceiptKind> kind = {});
    std::optional<domain::Receipt> get_receipt(std::int64_t id);
    // The receipt of that number (REC-…), or nothing.
    std::optional<domain::Receipt> find_receipt(std::string_view number);
    std::string receipt_amount_words(std::int64_t minor, std::string_view currency = {});

    std::filesystem::path export_receipt_html(std::int64_t id, const std::filesystem::path& path);
    std::filesystem::path export_receipt_pdf(std::int64_t id, const std::filesystem::path& path);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
