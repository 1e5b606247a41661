#include "data/closure_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

bool ClosureStore::closed(int year) {
    return db_.query_value<int>("SELECT 1 FROM closures WHERE year = ?", year).has_value();
}

}  // namespace ledrino::data
