/*
 * Takes a CSV batch through two steps, a preview and an import. preview_file() keeps the path,
 * lists what the service reports and enables the import button when the file has entries and no
 * problem; import_file() then hands the same path to the service and shows the outcome. path_,
 * imported_ and again_ carry the state between the two, and each preview sets them anew, so
 * another file can follow an imported one in the same dialog.
 */
#include "ui/journal/batch_import_dialog.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "domain/money.hpp"
#include "service/batch_import.hpp"
#include "service/ledrino_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

namespace {

// Longest list of messages shown; beyond it show_problems() adds one line with the number left
// out.
constexpr int SHOWN_PROBLEMS = 12;

// "1 écriture", "3 écritures": the French plural of a count.
QString count_of(std::size_t n, const QString& one, const QString& many) {
    // French keeps the singular for zero as for one: 0 gives "0 écriture", 2 gives "2 écritures".
    return QString::number(n) + QStringLiteral(" ") + (n > 1 ? many : one);
}

}  // namespace

BatchImportDialog::BatchImportDialog(ShellContext& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
    setWindowTitle(QStringLiteral("Importer un lot (CSV)"));
    resize(680, 480);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral(
            "<p>Le fichier CSV commence par une ligne d'en-tête, puis une ligne par ligne "
            "d'écriture, avec les colonnes <b>date</b> (AAAA-MM-JJ), <b>journal</b>, "
            "<b>pièce</b>, <b>libellé</b>, <b>compte</b>, <b>débit</b> et <b>crédit</b> "
            "(dans n'importe quel ordre ; séparateur virgule ou point-virgule).</p>"
            "<p>Les lignes qui partagent une même <b>pièce</b> à la même date forment une "
            "écriture, qui doit être équilibrée. Rien n'est enregistré avant votre "
            "confirmation, et le lot est importé en entier ou pas du tout.</p>"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* row = new QHBoxLayout();
    choose_ = new QPushButton(QStringLiteral("Choisir le fichier…"), this);
    file_ = make_label(QStringLiteral("Aucun fichier choisi."), "muted", this);
    file_->setWordWrap(true);
    row->addWidget(choose_);
    row->addWidget(file_, 1);
    layout->addLayout(row);

    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    summary_->setObjectName(QStringLiteral("batchSummary"));
    layout->addWidget(summary_);
    problems_ = new QListWidget(this);
    problems_->setVisible(false);
    layout->addWidget(problems_, 1);
    layout->addStretch(0);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    import_ = new QPushButton(QStringLiteral("Importer"), this);
    import_->setProperty("role", "primary");
    import_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    buttons->addWidget(import_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    for (QPushButton* b : {choose_, import_, close}) {
        // A QDialog gives its push buttons autoDefault, which would let Enter pressed elsewhere in
        // the window start one of them.
        b->setAutoDefault(false);
        click_on_enter(b);
    }
    connect(choose_, &QPushButton::clicked, this, [this] { run_guarded([&] { choose_file(); }); });
    connect(import_, &QPushButton::clicked, this, [this] { run_guarded([&] { import_file(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    choose_->setFocus();
}

void BatchImportDialog::choose_file() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Lot d'écritures"), QString(),
        QStringLiteral("Fichiers CSV (*.csv *.txt);;Tous les fichiers (*)"));
    if (chosen.isEmpty()) return;
    preview_file(std::filesystem::path(chosen.toStdString()));
}

void BatchImportDialog::show_problems(const std::vector<std::string>& problems) {
    problems_->clear();
    // With 15 messages, 12 are shown and the last line reads "… (+3 autres)"; with 12 or fewer
    // that line is left out.
    const int shown = std::min<int>(SHOWN_PROBLEMS, static_cast<int>(problems.size()));
    for (int i = 0; i < shown; ++i) problems_->addItem(qs(problems[static_cast<std::size_t>(i)]));
    if (static_cast<int>(problems.size()) > shown)
        problems_->addItem(QStringLiteral("… (+%1 autres)").arg(problems.size() - shown));
    problems_->setVisible(!problems.empty());
}

void BatchImportDialog::preview_file(const std::filesystem::path& path) {
    // The state is reset before the file is read: if the reading throws, the import button stays
    // disabled.
    path_ = path;
    imported_ = false;
    import_->setEnabled(false);
    file_->setText(qs(path.filename().string()));
    file_->setToolTip(qs(path.string()));
    const service::BatchPreview preview =
        service::BatchImport(shell_.service()).batch_preview(path);

    // One list takes both kinds of problem: what could not be parsed comes first, then one line
    // per entry with its issues joined by commas. total adds up the entries' debits for the
    // summary.
    std::vector<std::string> problems = preview.parse_errors;
    std::int64_t total = 0;
    for (const auto& entry : preview.entries) {
        total += entry.debit;
        if (entry.issues.empty()) continue;
        std::string issues;
        for (const auto& issue : entry.issues) issues += (issues.empty() ? "" : ", ") + issue;
        problems.push_back("Pièce « " + entry.reference + " » (" + entry.date + ") : " + issues);
    }
    // Repeats are looked for only in a batch without problems, since one that has some cannot be
    // imported anyway. They do not block: again_ keeps their number, the button is enabled all the
    // same, and import_file() asks before going on.
    std::vector<std::string> repeated;
    if (problems.empty())
        for (const auto& entry : preview.entries)
            if (entry.already_in_book)
                repeated.push_back("Pièce « " + entry.reference + " » (" + entry.date +
                                   ") : " + std::string(service::ALREADY_IN_BOOK) + " (écriture " +
                                   *entry.already_in_book + ").");
    again_ = repeated.size();
    show_problems(problems.empty() ? repeated : problems);
    summary_->setProperty("role", problems.empty() ? (repeated.empty() ? "ok" : "warn") : "error");
    if (!problems.empty()) {
        summary_->setText(
            QStringLiteral("Le lot n'est pas importable (%1). Rien n'a été enregistré :")
                .arg(count_of(problems.size(), QStringLiteral("problème"),
                              QStringLiteral("problèmes"))));
    } else if (preview.entries.empty()) {
        // A file with neither problems nor entries was marked ok just above; it becomes a warning,
        // and the button stays disabled.
        summary_->setProperty("role", "warn");
        summary_->setText(QStringLiteral("Aucune écriture trouvée dans le fichier."));
    } else {
        const std::string currency = shell_.service().currency();
        const std::size_t n = preview.entries.size();
        summary_->setText(
            QStringLiteral("%1 %2 prête%3 à importer (total %4 %5).")
                .arg(count_of(n, QStringLiteral("écriture"), QStringLiteral("écritures")),
                     n > 1 ? QStringLiteral("équilibrées") : QStringLiteral("équilibrée"),
                     n > 1 ? QStringLiteral("s") : QString(),
                     qs(domain::format_amount(total, currency)), qs(currency)) +
            (repeated.empty() ? QString()
                              : QStringLiteral(" Attention : %1 déjà dans le livre (importé "
                                               "auparavant ?) :")
                                    .arg(count_of(repeated.size(), QStringLiteral("pièce est"),
                                                  QStringLiteral("pièces sont")))));
        import_->setEnabled(true);
        import_->setFocus();
    }
    repolish(summary_);
}

void BatchImportDialog::import_file() {
    // A second call after a success does nothing, until preview_file() clears imported_.
    if (path_.empty() || imported_) return;
    // Pieces the book already holds go in again only when the user says so.
    if (again_ > 0 &&
        !ask_user(this, QStringLiteral("Importer un lot (CSV)"),
                  QStringLiteral("%1 déjà dans le livre. Importer le lot quand même, au risque de "
                                 "doubler ces écritures ?")
                      .arg(count_of(again_, QStringLiteral("pièce de ce lot est"),
                                    QStringLiteral("pièces de ce lot sont")))))
        return;
    // The null cancel text gives a dialog without a cancel button, in keeping with a batch that
    // goes in whole or not at all. The 0 to 100 range holds until the first progress call brings
    // the real total.
    QProgressDialog progress(QStringLiteral("Import du lot…"), QString(), 0, 100, this);
    progress.setWindowTitle(QStringLiteral("Importer un lot (CSV)"));
    progress.setMinimumDuration(400);
    progress.setWindowModality(Qt::WindowModal);
    // The service gets the path, not the previewed entries. The last argument is true only when
    // the preview found pieces already in the book and the user has just agreed to import them
    // again.
    const service::BatchImportResult result =
        service::BatchImport(shell_.service())
            .import_batch(
                path_,
                [&](std::size_t done, std::size_t total) {
                    progress.setMaximum(static_cast<int>(total));
                    progress.setValue(static_cast<int>(done));
                    // The import blocks this thread, so events are handled here to repaint the
                    // bar; clicks and keys are held back, or the user could act on the screens in
                    // the middle of it.
                    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                },
                again_ > 0);
    progress.reset();
    // Off after a failure as well as after a success; another preview is needed to enable it
    // again.
    import_->setEnabled(false);
    if (!result.ok) {
        show_problems(result.errors);
        summary_->setProperty("role", "error");
        summary_->setText(QStringLiteral("Le lot n'a pas été importé. Rien n'a été enregistré :"));
        repolish(summary_);
        return;
    }
    imported_ = true;
    // A successful import can still bring warnings; they use the same list, which is hidden when
    // there are none.
    show_problems(result.warnings);
    summary_->setProperty("role", "ok");
    summary_->setText(QStringLiteral("%1 avec succès.")
                          .arg(count_of(result.posted, QStringLiteral("écriture importée"),
                                        QStringLiteral("écritures importées"))));
    repolish(summary_);
    shell_.refresh_all();
}

}  // namespace ledrino::ui
