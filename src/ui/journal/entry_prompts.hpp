#pragma once
// The questions and messages of the entry screens (journal, guided entry,
// batch import). Each is a dialog; tests replace them to answer without one.
#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace ledrino::ui {

struct EntryPrompts {
    // A message the user closes (title, text); `warning` for a refusal.
    std::function<void(const QString& title, const QString& text, bool warning)> tell;
    // A yes/no question.
    std::function<bool(const QString& title, const QString& text)> ask;
    // A line of text (a template name); nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& label)> ask_text;
};

// The prompts in force: the dialogs unless a test replaced them.
const EntryPrompts& entry_prompts();
// Replaces them (tests); an empty member keeps the dialog for that kind.
void set_entry_prompts(EntryPrompts prompts);

// Shortcuts for the screens.
void tell_user(QWidget* parent, const QString& title, const QString& text, bool warning = false);
bool ask_user(QWidget* parent, const QString& title, const QString& text);
std::optional<QString> ask_user_text(QWidget* parent, const QString& title, const QString& label);

}  // namespace ledrino::ui
