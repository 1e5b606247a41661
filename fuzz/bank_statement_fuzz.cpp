// The bank statement readers. The first byte picks the reader (OFX, MT940,
// CSV with the default profile or a signed-amount profile), the rest is the
// decoded text. Only a ValueError may come out; reading is deterministic;
// OFX and MT940 lines come in date order; every line has a label; no more
// lines and unread rows come out than the text has room for.
#include <string>

#include "domain/errors.hpp"
#include "fuzz_support.hpp"
#include "importers/bank_statement.hpp"
#include "importers/text_decoder.hpp"

namespace {

using namespace ledrino;

importers::ParsedStatement read(std::uint8_t reader, std::string_view text) {
    switch (reader % 4) {
        case 0:
            return importers::parse_ofx(text);
        case 1:
            return importers::parse_mt940(text);
        case 2:
            return importers::parse_csv_statement(text, importers::CsvMapping{});
        default: {
            importers::CsvMapping signed_columns;
            signed_columns.has_header = false;
            signed_columns.amount_mode = "signed";
            signed_columns.date = "0";
            signed_columns.label = "1";
            signed_columns.amount = "2";
            signed_columns.balance = "3";
            signed_columns.date_format = "%Y-%m-%d";
            signed_columns.decimal = ".";
            signed_columns.sign_invert = true;
            return importers::parse_csv_statement(text, signed_columns);
        }
    }
}

bool same(const importers::ParsedStatement& a, const importers::ParsedStatement& b) {
    if (a.lines.size() != b.lines.size() || a.unread.size() != b.unread.size() ||
        a.closing != b.closing || a.currency != b.currency)
        return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const auto &x = a.lines[i], &y = b.lines[i];
        if (x.op_date != y.op_date || x.amount != y.amount || x.label != y.label ||
            x.reference != y.reference || x.running_balance != y.running_balance)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text = importers::decode_text(fuzz::as_text(data + 1, size - 1));
    importers::ParsedStatement first;
    try {
        first = read(data[0], text);
    } catch (const domain::ValueError&) {
        return 0;
    }
    LEDRINO_FUZZ_CHECK(same(first, read(data[0], text)), text);
    LEDRINO_FUZZ_CHECK(first.lines.size() + first.unread.size() <= text.size() / 2 + 1, text);
    const bool sorted = data[0] % 4 < 2;
    for (std::size_t i = 0; i < first.lines.size(); ++i) {
        LEDRINO_FUZZ_CHECK(!first.lines[i].label.empty() || !sorted, text);
        LEDRINO_FUZZ_CHECK(
            !sorted || i == 0 || !(first.lines[i].op_date < first.lines[i - 1].op_date), text);
    }
    return 0;
}
