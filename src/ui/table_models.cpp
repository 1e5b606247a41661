/*
 * Answers a Qt view's questions about rows held in memory, and supplies the amount formatting and
 * column helpers that go with them. Rows enter whole through set_rows(), and data() then derives
 * text, alignment, font and colour from the cell, the row's flags and the column's kind. Headers
 * and cells share cell_alignment(), so a title lines up with its figures.
 */
#include "ui/table_models.hpp"

#include "domain/money.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"

namespace ledrino::ui {

QString Amounts::text(std::int64_t minor, bool blank_zero) const {
    if (blank_zero && minor == 0) return {};
    return qs(domain::format_amount(minor, currency_));
}

QVariant cell_alignment(CellKind kind) {
    const Qt::Alignment align = kind == CellKind::Amount ? (Qt::AlignRight | Qt::AlignVCenter)
                                                         : (Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant::fromValue(align);
}

QVariant column_header(const std::vector<ColumnSpec>& columns, int section, int role) {
    if (section < 0 || section >= static_cast<int>(columns.size())) return {};
    if (role == Qt::DisplayRole) return columns[section].title;
    if (role == Qt::TextAlignmentRole) return cell_alignment(columns[section].kind);
    return {};
}

// The flags are sized from columns_, not from the moved-from parameter, which works because the
// class declares columns_ first. One flag per column lets data() index them directly.
RowsModel::RowsModel(std::vector<ColumnSpec> columns, QObject* parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns)),
      signed_colours_(columns_.size(), false) {}

// Pointers obtained from row_at() dangle after this call.
void RowsModel::set_rows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

const RowsModel::Row* RowsModel::row_at(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[row] : nullptr;
}

void RowsModel::set_signed_colours(int column, bool on) {
    if (column >= 0 && column < static_cast<int>(signed_colours_.size()))
        signed_colours_[column] = on;
}

int RowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// An invalid index has row -1, so row_at() returns null and the call ends before the column is
// cast to unsigned. A row may hold fewer cells than there are columns: the absent ones give no
// text but still get an alignment.
QVariant RowsModel::data(const QModelIndex& index, int role) const {
    const Row* row = row_at(index.row());
    if (!row || index.column() >= static_cast<int>(columns_.size())) return {};
    const auto column = static_cast<std::size_t>(index.column());
    const Cell* cell = column < row->cells.size() ? &row->cells[column] : nullptr;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cell ? QVariant(cell->text) : QVariant();
        case Qt::TextAlignmentRole:
            return cell_alignment(columns_[column].kind);
        case Qt::FontRole: {
            if (!row->emphasis && columns_[column].kind != CellKind::Amount) return {};
            QFont font;
            if (columns_[column].kind == CellKind::Amount) {
                font.setFamily(QStringLiteral("DejaVu Sans Mono"));
                font.setStyleHint(QFont::Monospace);
            }
            font.setBold(row->emphasis);
            return font;
        }
        case Qt::ForegroundRole: {
            const Palette& palette = current_palette();
            if (row->muted) return QBrush(palette.text_muted);
            // The colour follows the sign alone: 500 gets the debit colour, -500 the credit
            // colour, and zero keeps the view's own. A muted row has already returned its grey.
            if (cell && cell->has_amount && signed_colours_[column] && cell->amount != 0)
                return QBrush(cell->amount > 0 ? palette.debit : palette.credit);
            return {};
        }
        default:
            return {};
    }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    return column_header(columns_, section, role);
}

}  // namespace ledrino::ui
