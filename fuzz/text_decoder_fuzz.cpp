// The tolerant text decoder, on bytes and through read_text on a file. It
// never fails on bytes; whatever comes in, valid UTF-8 without NUL comes out,
// and text that already was UTF-8 comes out unchanged.
#include <string>

#include "domain/errors.hpp"
#include "fuzz_support.hpp"
#include "importers/text_decoder.hpp"

namespace {

using namespace ledrino;

bool starts_as_utf16(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file("texte.csv");
    const std::string_view bytes = fuzz::as_text(data, size);

    const importers::DecodedText decoded = importers::decode_text_with_encoding(bytes);
    const std::string& text = decoded.text;
    LEDRINO_FUZZ_CHECK(fuzz::valid_utf8(text), bytes);
    LEDRINO_FUZZ_CHECK(text.find('\0') == std::string::npos, bytes);
    LEDRINO_FUZZ_CHECK(importers::decode_text(bytes) == text, bytes);

    // Already UTF-8 (and not taken for UTF-16): only the NULs and a leading
    // byte-order mark go.
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    if (!starts_as_utf16(bytes) && fuzz::valid_utf8(body)) {
        std::string expected;
        for (char c : body)
            if (c != '\0') expected.push_back(c);
        LEDRINO_FUZZ_CHECK(decoded.encoding == importers::TextEncoding::Utf8, bytes);
        LEDRINO_FUZZ_CHECK(text == expected, bytes);
    }
    // Decoding is idempotent on its own output (valid UTF-8 never starts as
    // UTF-16), apart from a second byte-order mark.
    const std::string_view again = std::string_view(text).starts_with("\xEF\xBB\xBF")
                                       ? std::string_view(text).substr(3)
                                       : std::string_view(text);
    LEDRINO_FUZZ_CHECK(importers::decode_text(text) == again, bytes);

    try {
        LEDRINO_FUZZ_CHECK(importers::read_text(file.write(bytes)) == text, bytes);
    } catch (const domain::ValueError& e) {
        fuzz::fail("read_text refuse un fichier lisible", e.what());
    }
    return 0;
}
