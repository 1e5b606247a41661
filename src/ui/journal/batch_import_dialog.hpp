#pragma once
// Importing a batch of entries from a CSV file: what the file must hold, the
// preview of the chosen file (every problem listed, nothing written), then the
// import of all its entries or none, after which every screen is refreshed.
#include <filesystem>

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace ledrino::ui {

class ShellContext;

class BatchImportDialog : public QDialog {
public:
    explicit BatchImportDialog(ShellContext& shell, QWidget* parent = nullptr);

    // Reads and checks the file (the "Choisir le fichier…" button asks for one).
    void preview_file(const std::filesystem::path& path);
    // Imports the previewed file.
    void import_file();

    QLabel* summary() const { return summary_; }
    QListWidget* problems() const { return problems_; }
    QPushButton* choose_button() const { return choose_; }
    QPushButton* import_button() const { return import_; }
    bool imported() const { return imported_; }

private:
    void choose_file();
    void show_problems(const std::vector<std::string>& problems);

    ShellContext& shell_;
    std::filesystem::path path_;
    bool imported_ = false;
    std::size_t again_ = 0;  // pieces of the batch already in the book
    QLabel* file_ = nullptr;
    QLabel* summary_ = nullptr;
    QListWidget* problems_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* import_ = nullptr;
};

}  // namespace ledrino::ui
