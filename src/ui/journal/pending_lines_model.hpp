#pragma once
// The lines of the entry being typed: account, label, debit, credit, debit
// rows in the debit colour and credit rows in the credit colour.
#include <functional>
#include <vector>

#include <QAbstractTableModel>

#include "domain/entry.hpp"

namespace ledrino::ui {

class PendingLinesModel : public QAbstractTableModel {
public:
    // `account_text` shows an account ("571 — Caisse"); `amount_text` an amount.
    PendingLinesModel(std::function<QString(const std::string&)> account_text,
                      std::function<QString(std::int64_t)> amount_text, QObject* parent = nullptr);

    void set_lines(const std::vector<domain::EntryLine>* lines);
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const std::vector<domain::EntryLine>* lines_ = nullptr;
    std::function<QString(const std::string&)> account_text_;
    std::function<QString(std::int64_t)> amount_text_;
};

}  // namespace ledrino::ui
