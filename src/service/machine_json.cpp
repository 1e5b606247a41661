/*
 * Reads and writes small JSON files whose folder is checked before either step: damaged content
 * reads as an empty object, while a rejected folder ends the call with an exception.
 */
#include "service/machine_json.hpp"

#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "service/json_depth.hpp"
#include "service/machine_folder.hpp"

namespace ledrino::service {

std::filesystem::path resolve_machine_dir(const std::filesystem::path& given) {
    return given.empty() ? machine_folder_path() : given;
}

nlohmann::ordered_json read_machine_json(const std::filesystem::path& path) {
    check_machine_folder(path.parent_path());
    const std::optional<std::string> text = data::read_file(path);
    // The depth is tested on the raw text, before the parser builds nested values from it.
    if (!text || json_too_deep(*text)) return nlohmann::ordered_json::object();
    nlohmann::ordered_json value =
        nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error gives a discarded value, refused here like an array or a
    // number.
    if (!value.is_object()) return nlohmann::ordered_json::object();
    return value;
}

void write_machine_json(const std::filesystem::path& path, const nlohmann::ordered_json& value) {
    check_machine_folder(path.parent_path());
    ensure_private_folder(path.parent_path());
    // A name typed with broken UTF-8 must not make the file unwritable.
    const std::string text = value.dump(2, ' ', /*ensure_ascii=*/false,
                                        nlohmann::ordered_json::error_handler_t::replace);
    data::write_file_atomically(path, text + "\n", data::PRIVATE_FILE_MODE);
}

}  // namespace ledrino::service
