// The batch reader (saisie par lot), on text and through parse_batch on a
// file. The first byte picks the delimiter. Only the domain errors may come
// out; every entry returned is balanced with a debit and a credit side, no
// row is counted twice, and the file gives what its decoded text gives.
#include <string>

#include "domain/errors.hpp"
#include "fuzz_support.hpp"
#include "importers/batch_reader.hpp"
#include "importers/csv_reader.hpp"
#include "importers/text_decoder.hpp"

namespace {

using namespace ledrino;

// Everything the reader returns, as one comparable text.
std::string summary(const importers::BatchRead& read) {
    std::string out = std::to_string(read.rows) + "\n";
    for (const auto& e : read.entries) {
        out += domain::iso_date(e.entry_date) + "|" + e.journal_code + "|" + e.reference + "|" +
               e.description + "\n";
        for (const auto& line : e.lines)
            out += line.account_code() + "|" + line.label() + "|" + std::to_string(line.debit()) +
                   "|" + std::to_string(line.credit()) + "\n";
    }
    for (const auto& error : read.errors) out += error + "\n";
    return out;
}

void check(const importers::BatchRead& read, std::string_view text, char delimiter) {
    std::size_t data_rows = 0;
    bool header = true;
    importers::for_each_csv_row(text, delimiter, [&](const importers::CsvRow&) {
        if (!header) ++data_rows;
        header = false;
    });
    LEDRINO_FUZZ_CHECK(read.rows <= data_rows, text);

    std::size_t lines = 0;
    for (const auto& e : read.entries) {
        bool debit = false, credit = false;
        for (const auto& line : e.lines) {
            LEDRINO_FUZZ_CHECK(line.debit() >= 0 && line.credit() >= 0, text);
            debit = debit || line.debit() > 0;
            credit = credit || line.credit() > 0;
        }
        LEDRINO_FUZZ_CHECK(debit && credit && e.is_balanced(), text);
        LEDRINO_FUZZ_CHECK(!e.reference.empty() && !e.journal_code.empty(), text);
        lines += e.lines.size();
    }
    LEDRINO_FUZZ_CHECK(lines <= read.rows, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile file("lot.csv");
    if (size == 0) return 0;
    constexpr std::string_view delimiters = ",;\t|";
    const char delimiter = delimiters[data[0] % delimiters.size()];
    const std::string_view bytes = fuzz::as_text(data + 1, size - 1);

    std::string from_text;
    try {
        const std::string text = importers::decode_text(bytes);
        const importers::BatchRead read = importers::parse_batch_text(text, delimiter);
        check(read, text, read.delimiter);
        from_text = summary(read);
        LEDRINO_FUZZ_CHECK(summary(importers::parse_batch_text(text, delimiter)) == from_text,
                           text);
        // Raw bytes too, as a caller holding undecoded text would pass them.
        (void)importers::parse_batch_text(bytes, delimiter);
    } catch (const domain::Error&) {
        from_text = "refusé";
    }

    // A file mixing UTF-8 with a one-byte encoding is refused as a whole with
    // one message; any other file gives what its decoded text gives.
    const bool mixed = importers::find_mixed_encoding(bytes).has_value();
    try {
        const importers::BatchRead read = importers::parse_batch(file.write(bytes), delimiter);
        if (mixed) {
            LEDRINO_FUZZ_CHECK(read.entries.empty() && read.errors.size() == 1, bytes);
        } else {
            LEDRINO_FUZZ_CHECK(summary(read) == from_text, bytes);
        }
    } catch (const domain::Error&) {
        LEDRINO_FUZZ_CHECK(!mixed && from_text == "refusé", bytes);
    }
    return 0;
}
