#pragma once
// The closures of the book's years (sealed or not), and what the year-end
// operations read of the book besides the trial balance.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::data {

class Database;

// One row of `closures`.
struct ClosureRecord {
    int year = 0;
    std::string closed_at{};  // UTC, as the engine wrote it
    std::int64_t resultat = 0;
    std::optional<std::int64_t> cloture_entry_id{};
    std::optional<std::int64_t> anouveaux_entry_id{};
    std::optional<std::int64_t> affectation_entry_id{};
    std::string seal_hash{};  // empty when not sealed
    std::int64_t seal_last_id = 0;
    std::int64_t seal_entry_count = 0;
    std::string seal_tb_sig{};
    std::string sealed_at{};
    std::optional<std::string> sealed_by{};
};

class ClosureStore {
public:
    explicit ClosureStore(Database& db) : db_(db) {}

    // The year has a closure row.
    bool closed(int year);
    std::optional<ClosureRecord> get(int year);
    // Newest year first.
    std::vector<ClosureRecord> list();
    std::set<int> closed_years();

    void record(int year, std::int64_t resultat, std::optional<std::int64_t> cloture_entry_id,
                std::optional<std::int64_t> anouveaux_entry_id);
    void set_affectation(int year, std::int64_t entry_id);
    void remove(int year);

    // The account of the first class-1 line of an entry (the line that carried
    // the result in a closing entry).
    std::optional<std::string> first_class1_account(std::int64_t entry_id);
    // Σ(credit − debit) of the lines on accounts whose code begins with
    // `prefix`, over the whole book, carry-forward entries left out.
    std::int64_t credit_balance_of_prefix(std::string_view prefix);

private:
    Database& db_;
};

}  // namespace ledrino::data
