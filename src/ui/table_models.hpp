#pragma once
// Item models of the screens' tables. Figures are right-aligned in the book's
// format; a long report is fetched page by page as the view scrolls, so a book
// of a million lines opens as fast as an empty one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QString>
#include <QVariant>

namespace ledrino::ui {

enum class CellKind { Text, Amount, Code };

// The book's amount text ("1,234,567.89"); zero as an empty cell when `blank_zero`.
QString amount_text(std::int64_t minor, bool blank_zero = false);

// What every model of these tables shares: columns, alignment, colours.
struct ColumnSpec {
    QString title;
    CellKind kind = CellKind::Text;
};

// A small table held whole: report summaries, the trial balance, users.
class RowsModel : public QAbstractTableModel {
public:
    struct Cell {
        QString text;
        std::int64_t amount = 0;  // meaningful for Amount columns
        bool has_amount = false;
    };
    struct Row {
        std::vector<Cell> cells{};
        bool emphasis = false;  // totals and subtotals: bold
        bool muted = false;     // inactive rows: greyed
        QVariant key{};         // what a double click opens (an account code, an id)
    };

    explicit RowsModel(std::vector<ColumnSpec> columns, QObject* parent = nullptr);

    void set_rows(std::vector<Row> rows);
    const Row* row_at(int row) const;
    const std::vector<Row>& rows() const { return rows_; }

    // Colours an amount column by its sign (positive in the debit colour).
    void set_signed_colours(int column, bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static Cell text(QString value) { return Cell{std::move(value), 0, false}; }
    static Cell amount(std::int64_t minor, bool blank_zero = false) {
        return Cell{amount_text(minor, blank_zero), minor, true};
    }

private:
    std::vector<ColumnSpec> columns_;
    std::vector<Row> rows_;
    std::vector<bool> signed_colours_;
};

// Reads rows [skip, skip + take) of a report into `out`; returns whether rows
// remain after them.
template <class Record>
using PageReader =
    std::function<bool(std::size_t skip, std::size_t take, std::vector<Record>& out)>;

// A long report read page by page (canFetchMore / fetchMore). Pages grow as
// the user goes down, so reading to the end costs a few full reads.
template <class Record>
class PagedModel : public QAbstractTableModel {
public:
    using CellText = std::function<QVariant(const Record&, int column)>;

    PagedModel(std::vector<ColumnSpec> columns, CellText cell, QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(std::move(columns)), cell_(std::move(cell)) {}

    // A report re-read for a page costs about the same whatever the page's size
    // (the query orders the lines first), so pages grow fast: scrolling to the
    // end of 150 000 lines takes five reads.
    static constexpr std::size_t FIRST_PAGE = 1000;
    static constexpr std::size_t PAGE_GROWTH = 4;
    static constexpr std::size_t LARGEST_PAGE = 200000;

    // Starts over with another report (or none), reading its first page.
    void reset(PageReader<Record> reader) {
        beginResetModel();
        records_.clear();
        reader_ = std::move(reader);
        more_ = static_cast<bool>(reader_);
        next_page_ = FIRST_PAGE;
        endResetModel();
        if (more_) load_page();
    }

    const Record* record_at(int row) const {
        return row >= 0 && static_cast<std::size_t>(row) < records_.size() ? &records_[row]
                                                                           : nullptr;
    }
    std::size_t loaded() const { return records_.size(); }
    bool complete() const { return !more_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(records_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && more_;
    }
    void fetchMore(const QModelIndex& parent) override {
        if (!parent.isValid() && more_) load_page();
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void load_page() {
        std::vector<Record> page;
        const bool more = reader_(records_.size(), next_page_, page);
        next_page_ = std::min(LARGEST_PAGE, next_page_ * PAGE_GROWTH);
        more_ = more;
        if (page.empty()) return;
        const int first = static_cast<int>(records_.size());
        beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
        std::move(page.begin(), page.end(), std::back_inserter(records_));
        endInsertRows();
    }

    std::vector<ColumnSpec> columns_;
    CellText cell_;
    std::vector<Record> records_;
    PageReader<Record> reader_;
    bool more_ = false;
    std::size_t next_page_ = FIRST_PAGE;
};

// Alignment and colours shared by both kinds of model.
QVariant column_header(const std::vector<ColumnSpec>& columns, int section, int role);
QVariant cell_alignment(CellKind kind);

template <class Record>
QVariant PagedModel<Record>::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(records_.size())) return {};
    const ColumnSpec& column = columns_[index.column()];
    if (role == Qt::TextAlignmentRole) return cell_alignment(column.kind);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cell_(records_[index.row()], index.column());
    if (role == Qt::FontRole && column.kind == CellKind::Amount) {
        QFont font;
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        return font;
    }
    return {};
}

template <class Record>
QVariant PagedModel<Record>::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    return column_header(columns_, section, role);
}

// The page [skip, skip + take) of a streamed report: `stream` calls the sink
// with each row in order and stops when the sink returns false.
template <class Record, class Stream>
bool read_page(Stream&& stream, std::size_t skip, std::size_t take, std::vector<Record>& out) {
    std::size_t seen = 0;
    bool more = false;
    stream([&](const Record& record) {
        if (seen++ < skip) return true;
        if (out.size() == take) {
            more = true;  // one row beyond the page: there is more to read
            return false;
        }
        out.push_back(record);
        return true;
    });
    return more;
}

}  // namespace ledrino::ui
