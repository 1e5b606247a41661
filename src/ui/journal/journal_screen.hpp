/*
 * Declares a Qt screen that keeps its working state in plain vectors beside the widgets that show
 * it. The lines being typed and the entries listed live in the screen itself, while private
 * refresh and selection helpers stand between that data and the views. Other code drives it
 * through refresh(), the public actions, or the widget pointers handed out by the accessors. The
 * screen takes its surroundings as a ShellContext reference.
 */
#pragma once
// The journal screen: a free entry typed line by line with its running
// totals, posted (or queued when another workstation writes); the entries of
// the year, newest first, with their detail and deletion; the year's
// consistency checks; the recurring templates; and the batch import.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/entry.hpp"
#include "ui/screen.hpp"

// Forward declarations are enough here because the class only holds and returns pointers; code
// that calls into one of these widgets must include its Qt header itself.
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;

namespace ledrino::ui {

class AccountField;
class PendingLinesModel;
class RowsModel;

// There is no Q_OBJECT macro, so the class can't declare signals of its own until that is added
// and moc runs on this header.
class JournalScreen : public Screen {
public:
    // The shell is a reference, so there is no null case to handle; with a parent given, Qt
    // deletes the screen along with that parent.
    explicit JournalScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // ---- the entry being typed
    QLineEdit* date_field() const { return date_; }
    QComboBox* journal_box() const { return journal_; }
    QLineEdit* reference_field() const { return reference_; }
    QLineEdit* description_field() const { return description_; }
    QComboBox* currency_box() const { return currency_; }
    QLineEdit* rate_field() const { return rate_; }
    QComboBox* cost_center_box() const { return cost_center_; }
    AccountField* account_field() const { return account_; }
    QLineEdit* label_field() const { return label_; }
    QLineEdit* debit_field() const { return debit_; }
    QLineEdit* credit_field() const { return credit_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* save_button() const { return save_; }
    QTableView* pending_table() const { return pending_table_; }
    // Returns the live vector, not a copy: adding or removing a line can invalidate references and
    // iterators taken from it.
    const std::vector<domain::EntryLine>& pending() const { return lines_; }
    QLabel* totals_label() const { return totals_; }
    QLabel* status_label() const { return status_; }

    // ---- the year's entries, the checks and the batch import
    QTableView* entries_table() const { return entries_table_; }
    RowsModel* entries_model() const { return entries_model_; }
    QPushButton* checks_button() const { return checks_; }
    QPushButton* batch_button() const { return batch_; }

    // ---- recurring templates
    QListWidget* recurring_list() const { return recurring_; }
    QPushButton* recurring_load_button() const { return load_recurring_; }
    QPushButton* recurring_post_button() const { return post_recurring_; }
    QPushButton* recurring_save_button() const { return save_recurring_; }
    QPushButton* recurring_delete_button() const { return delete_recurring_; }
    // The checks window while it is open (tests).
    QDialog* checks_dialog() const { return checks_dialog_; }

    // Actions, as the buttons and keys run them.
    void add_line();
    void remove_line();
    void save_entry();
    void delete_selected();
    void open_selected();
    void show_checks();
    void import_batch();

protected:
    // Qt also calls this when a minimised window is restored, so work done here must bear
    // repeating.
    void showEvent(QShowEvent* event) override;
    // Returning true stops the event from reaching the watched widget; false lets it through.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_form();
    QWidget* build_lists();
    void load_choices();
    void refresh_entries();
    void refresh_recurring();
    void refresh_pending();
    void currency_chosen();
    void clear_entry();
    void say(const QString& text, bool error = false);
    // An empty optional means there is no entry to act on, which keeps that case apart from an id
    // of 0; test it before use.
    std::optional<std::int64_t> selected_entry() const;
    std::optional<std::int64_t> selected_template() const;
    std::string central() const;
    std::string chosen_currency() const;
    std::string chosen_journal() const;
    // Takes a whole number of minor units, so sums stay exact in integers until they become text.
    QString amount(std::int64_t minor) const;

    // Unlike the entry actions these are private, so outside code has only the exposed buttons to
    // go through.
    void load_recurring();
    void post_recurring();
    void save_recurring();
    void delete_recurring();

    // These members are destroyed before the Qt base class deletes child widgets, so a child's
    // destructor must not read them.
    std::vector<domain::EntryLine> lines_;
    std::vector<domain::JournalEntry> entries_;  // the list's, newest first
    // Held as text, so it needs parsing before any arithmetic with the integer amounts.
    QString proposed_;                           // the balancing amount offered

    // The null initialisers keep each pointer defined until it is assigned; a handler that fires
    // during construction must not use a widget that has not been set yet.
    QLineEdit* date_ = nullptr;
    QComboBox* journal_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QLineEdit* description_ = nullptr;
    QComboBox* currency_ = nullptr;
    QLabel* rate_caption_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QComboBox* cost_center_ = nullptr;
    AccountField* account_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLineEdit* debit_ = nullptr;
    QLineEdit* credit_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* save_ = nullptr;
    QTableView* pending_table_ = nullptr;
    PendingLinesModel* pending_model_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* status_ = nullptr;

    QTabWidget* lists_ = nullptr;
    QTableView* entries_table_ = nullptr;
    RowsModel* entries_model_ = nullptr;
    QPushButton* checks_ = nullptr;
    QPushButton* batch_ = nullptr;

    QListWidget* recurring_ = nullptr;
    QPushButton* load_recurring_ = nullptr;
    QPushButton* post_recurring_ = nullptr;
    QPushButton* save_recurring_ = nullptr;
    QPushButton* delete_recurring_ = nullptr;
    QDialog* checks_dialog_ = nullptr;
};

}  // namespace ledrino::ui
