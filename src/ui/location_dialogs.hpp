#pragma once
// The two start-up dialogs about where the book lives: recovery when the
// configured data folder cannot be reached, and the choice among books left
// by an earlier installation when the default folder holds none.
#include <filesystem>
#include <optional>
#include <vector>

#include <QDialog>

#include "service/data_location.hpp"

class QLabel;
class QLineEdit;
class QListWidget;

namespace ledrino::service {
class AdminCache;
}

namespace ledrino::ui {

// "Emplacement des données introuvable": returns "ledrino_data" for this run
// (after an administrator proved who they are, or at once when no
// administrator is known on this computer), or nothing to quit.
class LocationRecoveryDialog : public QDialog {
    Q_OBJECT
public:
    LocationRecoveryDialog(const std::filesystem::path& missing, const service::AdminCache& admins,
                           QWidget* parent = nullptr);

    std::optional<std::filesystem::path> chosen() const { return chosen_; }
    QLineEdit* username_field() const { return username_; }
    QLineEdit* password_field() const { return password_; }
    QString error_text() const;

public Q_SLOTS:
    void use_default();

private:
    const service::AdminCache& admins_;
    bool needs_admin_ = false;
    std::optional<std::filesystem::path> chosen_;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* error_ = nullptr;
};

// "Reprendre vos données existantes ?": returns the chosen book's folder, or
// nothing to start afresh.
class DiscoveryDialog : public QDialog {
    Q_OBJECT
public:
    explicit DiscoveryDialog(std::vector<service::FoundBook> books, QWidget* parent = nullptr);

    std::optional<std::filesystem::path> chosen() const { return chosen_; }
    QListWidget* list() const { return list_; }

public Q_SLOTS:
    void take_selected();
    void browse();

private:
    void show_details(int row);

    std::vector<service::FoundBook> books_;
    std::optional<std::filesystem::path> chosen_;
    QListWidget* list_ = nullptr;
    QLabel* details_ = nullptr;
};

}  // namespace ledrino::ui
