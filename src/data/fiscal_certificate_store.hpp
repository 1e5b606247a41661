#pragma once
// The stored side of standardised invoices: the `fiscal_certificates` rows
// (one per invoice or purchase entry) and the dated VAT groups of
// `fiscal_tax_groups`. The rows stand outside the integrity chain: they
// record what a device printed, not the ledger.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fiscal_references.hpp"

namespace ledrino::data {

class Database;

struct CertificateRecord {
    std::int64_t id = 0;
    std::string document_kind;  // "invoice" or "purchase"
    std::int64_t document_id = 0;
    std::string document_number;
    std::string source = "manuel";
    std::string counterparty_nif;
    std::string def_nid;
    std::string def_code;
    std::string qr_payload;
    std::string certified_at;  // AAAA-MM-JJ HH:MM:SS
    std::string request_digest;
    std::string verified_state = "non_verifiee";
    std::string note;
    std::string created_by;
    std::string created_at;
};

class FiscalCertificateStore {
public:
    explicit FiscalCertificateStore(Database& db) : db_(db) {}

    std::optional<CertificateRecord> get(std::string_view kind, std::int64_t document_id);
    // Inserts the record, or replaces the one of the same document, whose
    // verification starts again.
    void save(const CertificateRecord& record);
    bool remove(std::string_view kind, std::int64_t document_id);
    // Every record of that kind, in record order.
    std::vector<CertificateRecord> all(std::string_view kind);
    // The records of those purchase entries that have one.
    std::vector<CertificateRecord> purchases(std::span<const std::int64_t> entry_ids);

    // Every stored group, by country, effective date, group code.
    std::vector<domain::fiscal::TaxGroup> tax_groups();

private:
    Database& db_;
};

}  // namespace ledrino::data
