#pragma once
// Spreadsheet workbooks (.xlsx) through libxlsxwriter, in one layout for
// every sheet: title (row 1) and subtitle (row 2) merged across the columns,
// the header on row 4 with the column widths, panes frozen below it, data
// from row 5. Amounts are typed numbers "#,##0.00"; texts are always stored
// as text, so "=1+1" never becomes a formula.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::documents {

bool excel_available();

struct XlsxColumn {
    std::string header;
    double width = 12;
};

// A text or an amount in minor units (written as major units).
struct XlsxCell {
    std::string text;
    std::optional<std::int64_t> amount;
};
inline XlsxCell xtext(std::string text) {
    return {std::move(text), std::nullopt};
}
inline XlsxCell xamount(std::int64_t minor) {
    return {{}, minor};
}

class XlsxWorkbook;

class XlsxSheet {
public:
    void row(const std::vector<XlsxCell>& cells, bool bold = false);
    void empty_row();

private:
    friend class XlsxWorkbook;
    XlsxSheet(XlsxWorkbook& book, void* sheet) : book_(book), sheet_(sheet) {}
    XlsxWorkbook& book_;
    void* sheet_;
    std::uint32_t next_row_ = 4;
};

class XlsxWorkbook {
public:
    // Title and author go to the workbook's properties.
    XlsxWorkbook(std::string title, std::string author);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    XlsxSheet& add_sheet(std::string_view name, std::string_view title, std::string_view subtitle,
                         const std::vector<XlsxColumn>& columns);

    // Closes the workbook and gives its bytes.
    std::string finish();

private:
    friend class XlsxSheet;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ledrino::documents
