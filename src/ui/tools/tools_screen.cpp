/*
 * Lays out the title and a scrolling, frameless area holding the year-end panel, and links the
 * panel to the shell: refresh() passes down to the panel, and a change made there passes up as a
 * refresh of everything.
 */
#include "ui/tools/tools_screen.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/screen_kit.hpp"
#include "ui/tools/year_end_panel.hpp"

namespace ledrino::ui {

ToolsScreen::ToolsScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Outils"),
                     QStringLiteral("Fin d'exercice : clôture, intégrité, affectation du résultat "
                                    "et dividendes."),
                     this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    year_end_ = new YearEndPanel(shell.service(), shell.year(), scroll);
    // Set after construction; the panel tests the callback before calling it.
    year_end_->changed = [this] { shell_.refresh_all(); };
    scroll->setWidget(year_end_);
    layout->addWidget(scroll, 1);
}

void ToolsScreen::refresh() {
    year_end_->refresh();
}

}  // namespace ledrino::ui
