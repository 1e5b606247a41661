/*
 * Declares a dialog that is filled once from a mapping and read back through two const getters.
 * The widget pointers are kept as members because the getters read the live fields.
 */
#pragma once
// The columns of an account's CSV statements: how its bank writes them, kept
// per account once confirmed.
#include <string>

#include <QDialog>

#include "importers/bank_statement.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

namespace ledrino::ui {

class CsvMappingDialog : public QDialog {
public:
    CsvMappingDialog(const importers::CsvMapping& mapping, const std::string& currency,
                     QWidget* parent = nullptr);

    importers::CsvMapping mapping() const;
    std::string currency() const;

private:
    // Adds a labelled row to form_, which must already be set.
    QLineEdit* add_field(const QString& label, const std::string& value);

    QFormLayout* form_ = nullptr;
    QLineEdit* delimiter_ = nullptr;
    QCheckBox* has_header_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* date_format_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLineEdit* reference_ = nullptr;
    // Each item carries the mode's stored name as its data, and its index decides which amount
    // fields are enabled.
    QComboBox* amount_mode_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLineEdit* debit_ = nullptr;
    QLineEdit* credit_ = nullptr;
    QLineEdit* balance_ = nullptr;
    QLineEdit* decimal_ = nullptr;
    QLineEdit* thousands_ = nullptr;
    QCheckBox* sign_invert_ = nullptr;
    QLineEdit* currency_ = nullptr;
};

}  // namespace ledrino::ui
