#include "data/repository.hpp"

#include <ctime>

#include <fmt/format.h>

#include "data/audit_log.hpp"
#include "data/sqlite.hpp"
#include "domain/text.hpp"

namespace ledrino::data {

std::string_view chain_repair_name(ChainRepair repair) {
    switch (repair) {
        case ChainRepair::Ok:
            return "ok";
        case ChainRepair::Backfilled:
            return "backfilled";
        case ChainRepair::Gap:
            return "gap";
    }
    return "ok";
}

std::string local_now_iso() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

Repository::Repository(Database& db, std::string central_currency)
    : db_(db), clock_(local_now_iso) {
    set_central_currency(std::move(central_currency));
}

void Repository::set_central_currency(std::string code) {
    central_currency_ = domain::upper_ascii(domain::trim_view(code));
}

void Repository::set_clock(Clock clock) {
    clock_ = clock ? std::move(clock) : Clock(local_now_iso);
}

std::optional<std::string> Repository::author() const {
    if (author_override_) return author_override_;
    if (actor_) return actor_->username;
    return std::nullopt;
}

bool Repository::year_closed(int year) {
    return db_.query_value<std::int64_t>("SELECT 1 FROM closures WHERE year = ?", year).has_value();
}

std::string Repository::display_name(std::string_view username) {
    if (username.empty()) return {};
    const auto name =
        db_.query_value<std::string>("SELECT display_name FROM users WHERE username = ?", username);
    if (!name || domain::trim_view(*name).empty()) return std::string(username);
    return *name;
}

void Repository::append_audit(std::optional<std::string_view> username, std::string_view action,
                              std::string_view detail) {
    data::append_audit(db_, username, action, detail);
}

}  // namespace ledrino::data
