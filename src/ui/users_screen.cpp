/*
 * Shows the book's users above its audit log and offers actions on the selected account. The
 * constructor only builds the widgets; refresh() loads both tables and stores in each user row the
 * id and the muted flag that the actions read back. Actions that need input run a local modal
 * form, whose OK button calls the account service and closes the form only on success. Once an
 * action has succeeded, refresh() reloads both tables. Adding a user needs no selection, and
 * neither do the recovery codes, which concern the signed-in account.
 */
#include "ui/users_screen.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "domain/roles.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"
#include "service/service_clock.hpp"
#include "service/user_accounts.hpp"
#include "ui/derivation_pump.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/login_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/recovery_codes_dialog.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {
namespace {

// Role check boxes, in the order of the role list.
class RolePicker : public QWidget {
public:
    RolePicker(const std::vector<std::string>& checked, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        for (const auto& role : domain::ROLE_LABELS) {
            auto* box = new QCheckBox(literal_label(qs(role.label)), this);
            // The key travels with the box, so roles() never has to work back from the displayed
            // label.
            box->setProperty("role_key", qs(role.key));
            // A key in checked that is missing from the role list gets no box, and so is absent
            // from what roles() returns.
            box->setChecked(std::find(checked.begin(), checked.end(), role.key) != checked.end());
            layout->addWidget(box);
            boxes_.push_back(box);
        }
    }
    std::vector<std::string> roles() const {
        // Returns the complete set of ticked keys in role list order, empty when no box is ticked.
        std::vector<std::string> roles;
        for (auto* box : boxes_)
            if (box->isChecked()) roles.push_back(utf8(box->property("role_key").toString()));
        return roles;
    }

private:
    std::vector<QCheckBox*> boxes_;
};

// A modal form; `accept` runs the action and closes only when it succeeds, so
// a refusal keeps what was typed and shows its message under the fields.
struct FormDialog {
    // Must outlive run(). The fields are its children and are destroyed with it, so their contents
    // have to be read inside the action.
    QDialog dialog;
    QVBoxLayout* layout;
    QFormLayout* form;
    QLabel* error;

    FormDialog(QWidget* parent, const QString& title) : dialog(parent) {
        dialog.setWindowTitle(title);
        dialog.setMinimumWidth(440);
        layout = new QVBoxLayout(&dialog);
        form = new QFormLayout();
        layout->addLayout(form);
        error = make_label(QString(), "error", &dialog);
        error->setWordWrap(true);
        layout->addWidget(error);
    }

    // Meant to be called once for each form, as every call adds another row of buttons. Returns
    // true only if the action finished without throwing; cancelling gives false without running
    // it.
    bool run(const std::function<void()>& action) {
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // Capturing by reference works because exec() blocks until the dialog closes, so action is
        // still alive whenever OK is pressed.
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            try {
                action();
                // Comes after the action, so a throw skips it and the dialog stays open with its
                // fields as typed.
                dialog.accept();
            } catch (const domain::Error& refusal) {
                error->setText(qs(refusal.what()));
            } catch (...) {
                // Other failures are reported apart from the form, and caught here because an
                // exception must not leave a Qt slot.
                report_failure(std::current_exception());
            }
        });
        return dialog.exec() == QDialog::Accepted;
    }
};

}  // namespace

std::string audit_time(const std::string& utc, const service::ClockSettings& clock) {
    // A time that cannot be converted is shown as it was recorded, so the audit line is kept.
    const auto local = service::book_time_of_utc(utc, clock);
    if (!local) return utc;
    std::string text = local->iso();
    // Index 10 comes right after a ten-character date: "2024-03-05T14:30:00" becomes "2024-03-05
    // 14:30:00". It needs a text of at least eleven characters.
    text[10] = ' ';
    return text;
}

UsersScreen::UsersScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    accounts_ = std::make_shared<service::UserAccounts>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Utilisateurs"),
                     QStringLiteral("Comptes, rôles et journal d'audit du livre."), this);

    auto* actions = new QHBoxLayout();
    // Adds a gated button to whichever row actions points to at that moment, as the pointer is
    // captured by reference. The inner connection copies slot instead, because it is used long
    // after the constructor has returned.
    const auto action = [&](const QString& text, void (UsersScreen::*slot)(),
                            bool primary = false) {
        auto* button = new QPushButton(text, this);
        if (primary) button->setProperty("role", "primary");
        set_gate(button, Gate::UserManagement);
        connect(button, &QPushButton::clicked, this,
                [this, slot] { run_guarded([&] { (this->*slot)(); }); });
        actions->addWidget(button);
        return button;
    };
    action(QStringLiteral("Ajouter…"), &UsersScreen::add_user, true);
    action(QStringLiteral("Activer / désactiver"), &UsersScreen::toggle_active);
    action(QStringLiteral("Rôles…"), &UsersScreen::edit_roles);
    action(QStringLiteral("Nouveau mot de passe…"), &UsersScreen::reset_password);
    actions->addStretch(1);
    layout->addLayout(actions);
    // The signed-in administrator's own codes on a line of their own, so that
    // the actions fit the smallest window.
    actions = new QHBoxLayout();
    // actions now points to the new row, so the same helper puts the next button there. The
    // stretch comes first and pushes it to the right.
    actions->addStretch(1);
    action(QStringLiteral("Mes codes de récupération…"), &UsersScreen::recovery_codes);
    layout->addLayout(actions);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    // The order of the columns is shared with refresh(), which fills the cells by position and
    // names the columns to fit by their index from zero.
    users_ = new RowsModel({{QStringLiteral("Identifiant"), CellKind::Code},
                            {QStringLiteral("Nom affiché"), CellKind::Text},
                            {QStringLiteral("Rôles"), CellKind::Text},
                            {QStringLiteral("État"), CellKind::Text}},
                           this);
    users_table_ = make_table(splitter);
    users_table_->setModel(users_);
    auto* audit_box = new QWidget(splitter);
    auto* audit_layout = new QVBoxLayout(audit_box);
    audit_layout->setContentsMargins(0, 8, 0, 0);
    audit_layout->addWidget(make_label(QStringLiteral("Journal d'audit (300 dernières actions)"),
                                       "subtitle", audit_box));
    audit_ = new RowsModel({{QStringLiteral("Date"), CellKind::Code},
                            {QStringLiteral("Utilisateur"), CellKind::Code},
                            {QStringLiteral("Action"), CellKind::Text},
                            {QStringLiteral("Détail"), CellKind::Text}},
                           this);
    audit_table_ = make_table(audit_box);
    audit_table_->setModel(audit_);
    audit_layout->addWidget(audit_table_, 1);
    splitter->addWidget(users_table_);
    splitter->addWidget(audit_box);
    layout->addWidget(splitter, 1);
}

void UsersScreen::refresh() {
    std::vector<RowsModel::Row> rows;
    // The muted flag is more than a style: toggle_active() reads it to learn the current state.
    // The key holds the id as a qlonglong, which selected_user() turns back into a UserId.
    for (const auto& user : (*accounts_).users())
        rows.push_back(
            {.cells = {RowsModel::text(qs(user.username)), RowsModel::text(qs(user.display_name)),
                       RowsModel::text(qs(user.role_label())),
                       RowsModel::text(user.active ? QStringLiteral("actif")
                                                   : QStringLiteral("désactivé"))},
             .muted = !user.active,
             .key = QVariant::fromValue<qlonglong>(user.id.value_or(domain::UserId{}).value())});
    users_->set_rows(std::move(rows));
    fit_columns(users_table_, 2);

    std::vector<RowsModel::Row> audit;
    // Recorded in UTC; shown in the book's time zone.
    const service::ClockSettings clock = service::clock_settings(shell_.service().config());
    // The limit matches the number given in the heading above the table; change both together.
    for (const auto& row : (*accounts_).audit_log(300))
        audit.push_back(
            {.cells = {RowsModel::text(qs(audit_time(row.at, clock))),
                       RowsModel::text(qs(row.username)), RowsModel::text(qs(row.action)),
                       RowsModel::text(qs(row.detail))}});
    audit_->set_rows(std::move(audit));
    fit_columns(audit_table_, 3);
}

std::optional<domain::UserId> UsersScreen::selected_user() const {
    // Without a current row the index is invalid and row() gives -1. When no row comes back the
    // user is told to select one, so callers just return on an empty result.
    const QModelIndex index = users_table_->currentIndex();
    const RowsModel::Row* row = users_->row_at(index.row());
    if (!row) {
        // The message box wants a parent it may change, while this method is const.
        QMessageBox::information(const_cast<UsersScreen*>(this), QStringLiteral("Utilisateurs"),
                                 QStringLiteral("Sélectionnez d'abord un utilisateur."));
        return std::nullopt;
    }
    return domain::UserId(row->key.toLongLong());
}

void UsersScreen::add_user() {
    FormDialog form(this, QStringLiteral("Nouvel utilisateur"));
    auto* name = new QLineEdit(&form.dialog);
    auto* display = new QLineEdit(&form.dialog);
    auto* password = new QLineEdit(&form.dialog);
    auto* confirm = new QLineEdit(&form.dialog);
    // A new account starts with this one role ticked; the boxes can be changed before OK.
    auto* roles = new RolePicker({"comptable"}, &form.dialog);
    form.form->addRow(QStringLiteral("Identifiant"), name);
    form.form->addRow(QStringLiteral("Nom affiché"), display);
    form.form->addRow(QStringLiteral("Mot de passe"), password_row(password, &form.dialog));
    form.form->addRow(QStringLiteral("Confirmer"), password_row(confirm, &form.dialog));
    form.form->addRow(QStringLiteral("Rôles"), roles);
    const bool done = form.run([&] {
        // Compared before the service is called, so a mismatch creates nothing and leaves the form
        // open for correction.
        if (password->text() != confirm->text())
            throw domain::ValueError("Les mots de passe ne correspondent pas.");
        // Lives until the lambda ends and so spans the whole create_user() call.
        DerivationScope pump;
        (*accounts_)
            .create_user(utf8(name->text()), utf8(password->text()),
                         domain::trim(utf8(display->text())), roles->roles());
    });
    if (done) refresh();
}

void UsersScreen::toggle_active() {
    const auto id = selected_user();
    if (!id) return;
    const RowsModel::Row* row = users_->row_at(users_table_->currentIndex().row());
    // The opposite of the muted flag set by refresh(). An active user has muted false, so active
    // is true and the call below passes false.
    const bool active = row && !row->muted;
    (*accounts_).set_user_active(*id, !active);
    refresh();
}

void UsersScreen::edit_roles() {
    const auto id = selected_user();
    if (!id) return;
    std::vector<std::string> current;
    // Read again from the service because the table holds only the displayed role text, not the
    // keys the picker needs.
    for (const auto& user : (*accounts_).users())
        if (user.id == *id) current = user.roles();
    FormDialog form(this, QStringLiteral("Rôles de l'utilisateur"));
    auto* roles = new RolePicker(current, &form.dialog);
    form.form->addRow(QStringLiteral("Rôles"), roles);
    // Passes all ticked roles, not just the ones that changed, so the picker has to start from the
    // current set.
    if (form.run([&] { (*accounts_).set_user_role(*id, roles->roles()); })) refresh();
}

void UsersScreen::reset_password() {
    const auto id = selected_user();
    if (!id) return;
    FormDialog form(this, QStringLiteral("Nouveau mot de passe"));
    auto* password = new QLineEdit(&form.dialog);
    auto* confirm = new QLineEdit(&form.dialog);
    form.form->addRow(QStringLiteral("Nouveau mot de passe"), password_row(password, &form.dialog));
    form.form->addRow(QStringLiteral("Confirmer"), password_row(confirm, &form.dialog));
    // The id was taken before the form opened, so the password goes to the user selected at that
    // time.
    const bool done = form.run([&] {
        if (password->text() != confirm->text())
            throw domain::ValueError("Les mots de passe ne correspondent pas.");
        DerivationScope pump;
        (*accounts_).reset_password(*id, utf8(password->text()));
    });
    if (done) refresh();
}

void UsersScreen::recovery_codes() {
    // Asked before anything is generated, as there is no way back afterwards: the dialog that
    // follows only shows the codes.
    if (!ask_yes_no(this, QStringLiteral("Codes de récupération"),
                    QStringLiteral("Générer une nouvelle série de codes de récupération pour "
                                   "votre compte ?\n\nLes codes précédents ne seront plus "
                                   "valables."),
                    false))
        return;
    std::vector<std::string> codes;
    {
        // The inner block ends the scope before the codes dialog opens, so it covers the
        // generation alone.
        DerivationScope pump;
        codes = (*accounts_).generate_recovery_codes();
    }
    show_recovery_codes(this, codes);
    // Runs once show_recovery_codes() has returned, and rereads the audit log along with the
    // users.
    refresh();
}

}  // namespace ledrino::ui
