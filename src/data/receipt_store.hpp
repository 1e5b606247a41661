#pragma once
// The stored side of cash receipts and payment acknowledgements: the
// `receipts` rows and their one sequence of numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/receipt.hpp"

namespace ledrino::data {

class Database;

class ReceiptStore {
public:
    explicit ReceiptStore(Database& db) : db_(db) {}

    std::int64_t insert(const domain::Receipt& receipt);
    std::optional<domain::Receipt> get(std::int64_t id);
    // Newest date first, then highest id; of one kind when given.
    std::vector<domain::Receipt> list(std::optional<domain::ReceiptKind> kind = {});
    std::string next_number(int year);
    // The active acknowledgement of an invoice with the lowest id.
    std::optional<std::int64_t> active_quittance(std::int64_t invoice_id);
    void set_cancelled(std::int64_t id, std::optional<std::int64_t> void_entry_id);
    // Whether the entry still has lines.
    bool entry_has_lines(std::int64_t entry_id);

private:
    Database& db_;
};

}  // namespace ledrino::data
