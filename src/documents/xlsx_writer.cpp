/*
 * Builds a workbook with libxlsxwriter in a temporary file and hands its bytes back as a string.
 * The constructor opens the file and prepares the formats, add_sheet lays out the headings, and
 * each sheet then appends rows from its own cursor. Sheets borrow the formats and the book from
 * the workbook that made them, so rows must be written before finish() and while that workbook
 * lives. finish() closes the book, which is when the file is completed, and reads it back;
 * destroying the workbook deletes the file.
 */
#include "documents/xlsx_writer.hpp"

#include <unistd.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "domain/errors.hpp"

namespace ledrino::documents {

namespace fs = std::filesystem;

bool excel_available() {
    return true;  // linked in; the workbook is written in a private temporary file
}

// The formats belong to the library's book and are freed with it, so there is nothing to release
// for them separately.
struct XlsxWorkbook::Impl {
    fs::path path;
    lxw_workbook* book = nullptr;
    lxw_format* title = nullptr;
    lxw_format* subtitle = nullptr;
    lxw_format* header_first = nullptr;
    lxw_format* header = nullptr;
    lxw_format* text = nullptr;
    lxw_format* text_bold = nullptr;
    lxw_format* amount = nullptr;
    lxw_format* amount_bold = nullptr;
    std::string title_text, author_text;
    // Held by pointer so that the references given out by add_sheet stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<XlsxSheet>> sheets;
    bool closed = false;

    // Also runs when the workbook's constructor throws or finish() was never called. Closing frees
    // the library's memory and may still write the file, so it comes before the removal; the
    // error_code overload keeps remove from throwing inside a destructor.
    ~Impl() {
        if (book && !closed) workbook_close(book);
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

namespace {

// The process id and sixteen random hex digits make a name clash unlikely. Nothing is created
// here; workbook_new receives the path.
fs::path private_temp_path() {
    std::random_device device;
    return fs::temp_directory_path() /
           fmt::format("ledrino-{}-{:08x}{:08x}.xlsx", ::getpid(), device(), device());
}

constexpr std::uint32_t ACCENT = 0x4770F9;

}  // namespace

XlsxWorkbook::XlsxWorkbook(std::string title, std::string author)
    : impl_(std::make_unique<Impl>()) {
    // Stored before the book is opened, so that ~Impl can remove the file whatever fails later.
    impl_->path = private_temp_path();
    impl_->book = workbook_new(impl_->path.c_str());
    if (!impl_->book)
        throw domain::ValueError("Le classeur ne peut pas être préparé (dossier temporaire).");
    impl_->title_text = std::move(title);
    impl_->author_text = std::move(author);
    // The struct takes non-const char pointers, supplied by the strings kept in Impl. The {}
    // leaves the other properties null, which means unset.
    lxw_doc_properties properties{};
    properties.title = impl_->title_text.data();
    properties.author = impl_->author_text.data();
    workbook_set_properties(impl_->book, &properties);

    lxw_workbook* b = impl_->book;
    impl_->title = workbook_add_format(b);
    format_set_bold(impl_->title);
    format_set_font_size(impl_->title, 15);
    format_set_font_color(impl_->title, ACCENT);
    impl_->subtitle = workbook_add_format(b);
    format_set_italic(impl_->subtitle);
    format_set_font_color(impl_->subtitle, 0x667088);
    for (lxw_format** f : {&impl_->header_first, &impl_->header}) {
        *f = workbook_add_format(b);
        format_set_bold(*f);
        format_set_font_color(*f, 0x26304A);
        format_set_bg_color(*f, 0xF4F6FB);
        format_set_bottom(*f, LXW_BORDER_THIN);
        format_set_bottom_color(*f, ACCENT);
    }
    // The one difference between the two header formats: the first column keeps the default
    // alignment, the others line up with right-aligned amounts.
    format_set_align(impl_->header, LXW_ALIGN_RIGHT);
    impl_->text = workbook_add_format(b);
    impl_->text_bold = workbook_add_format(b);
    format_set_bold(impl_->text_bold);
    for (lxw_format** f : {&impl_->amount, &impl_->amount_bold}) {
        *f = workbook_add_format(b);
        format_set_num_format(*f, "#,##0.00");
        format_set_align(*f, LXW_ALIGN_RIGHT);
    }
    format_set_bold(impl_->amount_bold);
}

XlsxWorkbook::~XlsxWorkbook() = default;

XlsxSheet& XlsxWorkbook::add_sheet(std::string_view name, std::string_view title,
                                   std::string_view subtitle,
                                   const std::vector<XlsxColumn>& columns) {
    const std::string sheet_name(name);
    lxw_worksheet* ws = workbook_add_worksheet(impl_->book, sheet_name.c_str());
    // The library returns null for a name it refuses, such as one already used or longer than 31
    // characters.
    if (!ws) throw domain::ValueError(fmt::format("Feuille « {} » impossible.", sheet_name));
    // Without the empty case, size() - 1 would wrap around to a huge column number.
    const auto last = static_cast<lxw_col_t>(columns.empty() ? 0 : columns.size() - 1);
    const std::string t(title), s(subtitle);
    // libxlsxwriter refuses to merge a single cell, so a sheet of one column writes its two
    // headings as ordinary cells.
    if (last > 0) {
        worksheet_merge_range(ws, 0, 0, 0, last, t.c_str(), impl_->title);
        worksheet_merge_range(ws, 1, 0, 1, last, s.c_str(), impl_->subtitle);
    } else {
        worksheet_write_string(ws, 0, 0, t.c_str(), impl_->title);
        worksheet_write_string(ws, 1, 0, s.c_str(), impl_->subtitle);
    }
    worksheet_set_row(ws, 0, 22, nullptr);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto col = static_cast<lxw_col_t>(i);
        worksheet_set_column(ws, col, col, columns[i].width, nullptr);
        // Rows count from 0 here, so 3 is the spreadsheet's row 4 and row 3 stays blank.
        worksheet_write_string(ws, 3, col, columns[i].header.c_str(),
                               i == 0 ? impl_->header_first : impl_->header);
    }
    // Freezes rows 0 to 3. XlsxSheet::next_row_ starts at the same 4, so the two must change
    // together.
    worksheet_freeze_panes(ws, 4, 0);
    impl_->sheets.push_back(std::unique_ptr<XlsxSheet>(new XlsxSheet(*this, ws)));
    return *impl_->sheets.back();
}

// A cell's position in the vector is its column. An amount wins over a text, and a cell with
// neither is left unwritten but still takes its column. Amounts are divided by 100: 285037 is
// stored as 2850.37.
void XlsxSheet::row(const std::vector<XlsxCell>& cells, bool bold) {
    auto* ws = static_cast<lxw_worksheet*>(sheet_);
    auto& impl = *book_.impl_;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto col = static_cast<lxw_col_t>(i);
        if (cells[i].amount) {
            worksheet_write_number(ws, next_row_, col,
                                   static_cast<double>(*cells[i].amount) / 100.0,
                                   bold ? impl.amount_bold : impl.amount);
        } else if (!cells[i].text.empty()) {
            // Always a string cell: a text starting with "=" is never a formula.
            worksheet_write_string(ws, next_row_, col, cells[i].text.c_str(),
                                   bold ? impl.text_bold : impl.text);
        }
    }
    ++next_row_;
}

void XlsxSheet::empty_row() {
    ++next_row_;
}

std::string XlsxWorkbook::finish() {
    // Set before closing because workbook_close frees the book even when it reports an error;
    // ~Impl must not close it a second time. For the same reason finish() can be called once.
    impl_->closed = true;
    const lxw_error error = workbook_close(impl_->book);
    impl_->book = nullptr;
    if (error != LXW_NO_ERROR)
        throw domain::ValueError(
            fmt::format("Le classeur n'a pas pu être écrit : {}.", lxw_strerror(error)));
    std::ifstream in(impl_->path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened has its failbit set without eofbit, which is the case
    // refused here.
    if (!in.good() && !in.eof()) throw domain::ValueError("Le classeur n'a pas pu être relu.");
    return bytes.str();
}

}  // namespace ledrino::documents
