#pragma once
// Item models of the screens' tables. Figures are right-aligned in the book's
// format; a long report is fetched page by page as the view scrolls, so a book
// of a million lines opens as fast as an empty one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QString>
#include <QVariant>

namespace ledrino::ui {

enum class CellKind { Text, Amount, Code };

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

private:
    std::vector<ColumnSpec> columns_;
    std::vector<Row> rows_;
    std::vector<bool> signed_colours_;
};

// Amounts of one currency as the tables show them: "1,234,567.89", whole
// units for a zero-decimal currency, zero as an empty cell when `blank_zero`.
class Amounts {
public:
    explicit Amounts(std::string currency) : currency_(std::move(currency)) {}
    QString text(std::int64_t minor, bool blank_zero = false) const;
    RowsModel::Cell cell(std::int64_t minor, bool blank_zero = false) const {
        return RowsModel::Cell{text(minor, blank_zero), minor, true};
    }
    const std::string& currency() const { return currency_; }

private:
    std::string currency_;
};

// Reads rows [skip, skip + take) of a report into `out` (a few more or fewer
// where the report's pages end at an entry); returns whether rows remain. The
// model asks for the pages in order, from 0 after each reset.
template <class Record>
using PageReader =
    std::function<bool(std::size_t skip, std::size_t take, std::vector<Record>& out)>;

// A long report read page by page (canFetchMore / fetchMore).
template <class Record>
class PagedModel : public QAbstractTableModel {
public:
    using CellText = std::function<QVariant(const Record&, int column)>;

    PagedModel(std::vector<ColumnSpec> columns, CellText cell, QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(std::move(columns)), cell_(std::move(cell)) {}

    // Readers resume where the previous page ended, so a page costs the same
    // at the end of a million lines as at the start.
    static constexpr std::size_t PAGE = 2000;

    // Starts over with another report (or none), reading its first page.
    void reset(PageReader<Record> reader) {
        beginResetModel();
        records_.clear();
        reader_ = std::move(reader);
        more_ = static_cast<bool>(reader_);
        endResetModel();
        if (more_) load_page();
    }

    const Record* record_at(int row) const {
        return row >= 0 && static_cast<std::size_t>(row) < records_.size() ? &records_[row]
                                                                           : nullptr;
    }
    std::size_t loaded() const { return records_.size(); }
    // Reads every remaining page (the user asked for the very end).
    void fetch_all() {
        while (more_) load_page();
    }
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
        more_ = reader_(records_.size(), PAGE, page);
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

}  // namespace ledrino::ui
