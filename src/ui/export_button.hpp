#pragma once
// The "Exporter" button of the report screens: a menu of the formats a
// document has, a save dialog on a safe default name, the file written by the
// service, and a line saying where it went (with the printing advice after an
// HTML page).
#include <filesystem>
#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace ledrino::ui {

struct ExportChoice {
    QString label;      // menu entry: "PDF", "Classeur Excel (.xlsx)", ...
    QString file_name;  // suggested name, already safe
    QString filter;     // "PDF (*.pdf)"
    std::function<void(const std::filesystem::path&)> write;
    bool html = false;
};

// Where the user wants the file; empty when cancelled. Replaceable (tests);
// an empty prompt brings back the save dialog.
using SavePathPrompt =
    std::function<QString(QWidget* parent, const QString& suggested, const QString& filter)>;
void set_save_path_prompt(SavePathPrompt prompt);
// Asks it (the save dialog, or the test's replacement).
QString ask_save_path(QWidget* parent, const QString& suggested, const QString& filter);

// A document name made safe for a file name ("balance_2025.pdf").
QString safe_name(const QString& name);

class ExportBar : public QWidget {
    Q_OBJECT
public:
    // `choices` is asked each time the menu opens (the year may have changed).
    ExportBar(std::function<std::vector<ExportChoice>()> choices, QWidget* parent = nullptr);

    QToolButton* button() const { return button_; }
    QLabel* status() const { return status_; }
    // Runs one choice as the menu would.
    void run(const ExportChoice& choice);

private:
    std::function<std::vector<ExportChoice>()> choices_;
    QToolButton* button_;
    QLabel* status_;
};

}  // namespace ledrino::ui
