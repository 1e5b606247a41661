#pragma once
// Deleting an entry at a user's request: the right, the documents that own
// the entry (data/entry_links), the closed year, and the seals that must be
// issued again once the chain is rebuilt.
#include <cstdint>

namespace ledrino::service {

class LedrinoService;

class EntryDeletion {
public:
    explicit EntryDeletion(LedrinoService& service) : service_(service) {}

    // Right "delete"; refused when a document owns the entry or its year is
    // closed. Otherwise the documents get back what the entry had done (an
    // invoice's payment, a payslip's posting, a depreciation row), the entry
    // goes, the chain is rebuilt, the seals that held and that the deletion
    // disturbed are issued again, and the audit trail says so. One transaction.
    void delete_entry(std::int64_t id);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
