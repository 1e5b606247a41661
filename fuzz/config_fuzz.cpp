// The config.json loader. Each input is the file as found beside a book. The
// loader never fails; no getter throws whatever the file holds; what it keeps
// is the defaults overlaid with the file's object; and its own dump reads
// back to the same settings.
#include <nlohmann/json.hpp>

#include <string>

#include "fuzz_support.hpp"
#include "service/config.hpp"

namespace {

using namespace ledrino;
using Json = nlohmann::ordered_json;

void read_every_way(const service::Config& config, std::string_view key) {
    (void)config.contains(key);
    (void)config.get_string(key, "repli");
    (void)config.get_bool(key, true);
    (void)config.get_int(key, 7);
    (void)config.get_double(key, 0.5);
    (void)config.get_json(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file("config.json");
    const std::string_view bytes = fuzz::as_text(data, size);

    const service::Config config = service::load_config(file.write(bytes));
    const Json parsed = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    // Not an object: broken. An object is kept unless nested absurdly deep.
    const bool broken = config.loaded_from_broken_file();
    LEDRINO_FUZZ_CHECK(parsed.is_object() || broken, bytes);
    LEDRINO_FUZZ_CHECK(config.values().is_object(), bytes);

    for (const auto& setting : service::DEFAULT_CONFIG) {
        LEDRINO_FUZZ_CHECK(config.contains(setting.key), bytes);
        read_every_way(config, setting.key);
    }
    if (!broken) {
        for (const auto& [key, value] : parsed.items()) {
            LEDRINO_FUZZ_CHECK(config.get_json(key) == value, bytes);
            read_every_way(config, key);
        }
    }

    // The text save_config would write reads back to the same settings.
    const std::string dumped = config.dump();
    const Json again = Json::parse(dumped, nullptr, /*allow_exceptions=*/false);
    LEDRINO_FUZZ_CHECK(again.is_object(), dumped);
    LEDRINO_FUZZ_CHECK(service::Config(again).dump() == dumped, dumped);
    return 0;
}
