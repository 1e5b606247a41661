/*
 * Presents a vector of entry lines as a flat, read-only table of four columns, computing each cell
 * on demand. The vector belongs to the caller and is reached through a pointer given to set_lines.
 * The model doesn't watch it, so reload has to follow a change to its contents. Account codes and
 * amounts become text through the two functions handed to the constructor.
 */
#include "ui/journal/pending_lines_model.hpp"

#include <QBrush>
#include <QFont>

#include "ui/theme.hpp"

namespace ledrino::ui {

PendingLinesModel::PendingLinesModel(std::function<QString(const std::string&)> account_text,
                                     std::function<QString(std::int64_t)> amount_text,
                                     QObject* parent)
    : QAbstractTableModel(parent),
      account_text_(std::move(account_text)),
      amount_text_(std::move(amount_text)) {}

// Keeps the address and copies nothing: the vector must stay alive until another pointer, or null
// for an empty table, replaces it.
void PendingLinesModel::set_lines(const std::vector<domain::EntryLine>* lines) {
    beginResetModel();
    lines_ = lines;
    endResetModel();
}

// The empty reset makes attached views ask again for the row count and the cells; it also drops
// their selection.
void PendingLinesModel::reload() {
    beginResetModel();
    endResetModel();
}

int PendingLinesModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell of this flat table, and cells have no children.
    return parent.isValid() || !lines_ ? 0 : static_cast<int>(lines_->size());
}

int PendingLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant PendingLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !lines_ || index.row() >= rowCount()) return {};
    const domain::EntryLine& line = (*lines_)[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            switch (index.column()) {
                case 0:
                    return account_text_(line.account_code());
                case 1:
                    return QString::fromStdString(line.label());
                case 2:
                    // A zero side stays blank: debit 0 and credit 500 fill column 3 and leave
                    // column 2 empty.
                    return line.debit() ? amount_text_(line.debit()) : QString();
                case 3:
                    return line.credit() ? amount_text_(line.credit()) : QString();
            }
            return {};
        case Qt::ForegroundRole:
            // The colour covers the whole row; a line with zero on both sides takes the credit
            // colour.
            return QBrush(line.debit() ? current_palette().debit : current_palette().credit);
        case Qt::TextAlignmentRole:
            return index.column() >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (index.column() >= 2) {
                QFont font;
                font.setFamily(QStringLiteral("DejaVu Sans Mono"));
                // Where the named font isn't installed, the hint makes Qt look for another
                // fixed-width one, so digits still line up.
                font.setStyleHint(QFont::Monospace);
                return font;
            }
            return {};
    }
    return {};
}

QVariant PendingLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        static const char* const titles[] = {"Compte", "Libellé", "Débit", "Crédit"};
        if (section >= 0 && section < 4) return QString::fromUtf8(titles[section]);
    }
    if (role == Qt::TextAlignmentRole)
        return section >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

}  // namespace ledrino::ui
