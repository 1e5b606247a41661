#pragma once
// Row identifiers that say what they identify: a user's id cannot be passed
// where an asset's is expected. Made from a number only explicitly (at the
// store, where rows are read, and where a command line names a row).
#include <compare>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace ledrino::domain {

template <typename Tag>
class Id {
public:
    constexpr Id() = default;
    constexpr explicit Id(std::int64_t value) : value_(value) {}

    constexpr std::int64_t value() const { return value_; }
    // A row id is never 0: the default value stands for "no row yet".
    constexpr explicit operator bool() const { return value_ != 0; }

    friend constexpr auto operator<=>(Id, Id) = default;

private:
    std::int64_t value_ = 0;
};

template <typename T>
struct is_id : std::false_type {};
template <typename Tag>
struct is_id<Id<Tag>> : std::true_type {};
template <typename T>
inline constexpr bool is_id_v = is_id<T>::value;

using UserId = Id<struct UserTag>;
using AssetId = Id<struct AssetTag>;

}  // namespace ledrino::domain

template <typename Tag>
struct std::hash<ledrino::domain::Id<Tag>> {
    std::size_t operator()(ledrino::domain::Id<Tag> id) const noexcept {
        return std::hash<std::int64_t>{}(id.value());
    }
};
