#pragma once
// The closures of the book's years (sealed or not).
namespace ledrino::data {

class Database;

class ClosureStore {
public:
    explicit ClosureStore(Database& db) : db_(db) {}

    // The year has a closure row.
    bool closed(int year);

private:
    Database& db_;
};

}  // namespace ledrino::data
