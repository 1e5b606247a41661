/*
 * Shows the year's key figures, the organisation's identity, the country of the book and a tile
 * for each screen the user may open. The constructor builds the cards empty; refresh fills them
 * from the configuration, the country setup and the reports, then has fill_tiles bring the tiles
 * in line with the allowed screens. Saving the identity or confirming the country writes through
 * the service and refreshes the whole shell, which brings the stored values back here. arrange
 * places figures and tiles for the current width, and runs after construction, on each resize and
 * whenever the tiles are rebuilt.
 */
#include "ui/home_screen.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "seed/country_profiles.hpp"
#include "service/config.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/screen_table.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {
namespace {

// One row of the identity form. The key is at once the configuration key, the widget's object name
// and the key in identity_, so the three cannot drift apart.
struct IdentityField {
    const char* key;
    const char* label;  // empty: the country's tax-identifier label
};

// One entry needs an empty label: it creates tax_id_label_, which refresh writes to without a
// check. A second one would take over that pointer and leave the first label blank.
constexpr IdentityField IDENTITY[] = {
    {"company", "Raison sociale"},  {"company_nif", ""},
    {"company_rccm", "RCCM"},       {"company_idnat", "Id. nat."},
    {"company_address", "Adresse"}, {"company_phone", "Téléphone"},
    {"company_email", "E-mail"},
};

// Below this content width the figures and the tiles go two by two.
constexpr int WIDE_CONTENT = 900;

// Appends two cells, caption then value, and returns the value for refresh to fill. arrange relies
// on this strict alternation to pair them up.
QLabel* figure(const QString& caption, std::vector<QLabel*>& cells, QWidget* parent) {
    cells.push_back(make_label(caption, "muted", parent));
    auto* value = make_label(QString(), "figure", parent);
    cells.push_back(value);
    return value;
}

}  // namespace

HomeScreen::HomeScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    reports_ = std::make_shared<service::ReportService>(shell.service());
    QVBoxLayout* layout = make_scrolling_page(this);
    QWidget* page = layout->parentWidget();
    // The page never shrinks below what its cards need: the area scrolls instead.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setSpacing(14);
    subtitle_ = add_screen_title(layout, QStringLiteral("Accueil"), QString(), page);

    // Figures of the year.
    QFrame* figures = make_card(QString(), page);
    // Left empty here, because the title names the year and refresh writes it.
    figures_title_ = make_label(QString(), "subtitle", figures);
    card_layout(figures)->addWidget(figures_title_);
    figures_ = new QGridLayout();
    figures_->setHorizontalSpacing(28);
    produits_ = figure(QStringLiteral("Produits"), figure_cells_, figures);
    charges_ = figure(QStringLiteral("Charges"), figure_cells_, figures);
    result_ = figure(QStringLiteral("Résultat"), figure_cells_, figures);
    balance_ = figure(QStringLiteral("Balance (débit = crédit)"), figure_cells_, figures);
    card_layout(figures)->addLayout(figures_);
    layout->addWidget(figures);

    // Identity and country side by side.
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    QFrame* identity = make_card(QStringLiteral("Identité de l'organisation"), page);
    auto* form = new QFormLayout();
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The form follows the order of the table, while identity_ only serves to find a field by its
    // key.
    for (const auto& field : IDENTITY) {
        auto* edit = new QLineEdit(identity);
        edit->setObjectName(field.key);
        edit->setMinimumHeight(30);
        identity_[field.key] = edit;
        if (*field.label) {
            form->addRow(QString::fromUtf8(field.label), edit);
        } else {
            tax_id_label_ = new QLabel(identity);
            form->addRow(tax_id_label_, edit);
        }
    }
    card_layout(identity)->addLayout(form);
    save_ = new QPushButton(QStringLiteral("Enregistrer l'identité"), identity);
    save_->setProperty("role", "primary");
    set_gate(save_, Gate::Configuration);
    connect(save_, &QPushButton::clicked, this, [this] { run_guarded([&] { save_identity(); }); });
    card_layout(identity)->addWidget(save_, 0, Qt::AlignRight);
    row->addWidget(identity, 3);

    QFrame* country = make_card(QStringLiteral("Pays du livre"), page);
    country_ = new QComboBox(country);
    // Long country names must not widen the page: the list shows them whole.
    country_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    country_->setMinimumContentsLength(14);
    // The country code travels as item data; refresh finds the entry by it and confirm_country
    // reads it back, so the displayed text can change freely.
    for (const auto& profile : seed::country_profiles())
        country_->addItem(qs(profile.label) + QStringLiteral(" (") + qs(profile.default_currency) +
                              QLatin1Char(')'),
                          qs(profile.code));
    card_layout(country)->addWidget(country_);
    country_state_ = make_label(QString(), "muted", country);
    country_state_->setWordWrap(true);
    card_layout(country)->addWidget(country_state_);
    confirm_country_ = new QPushButton(QStringLiteral("Choisir ce pays"), country);
    set_gate(confirm_country_, Gate::Configuration);
    connect(confirm_country_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { confirm_country(); }); });
    card_layout(country)->addWidget(confirm_country_, 0, Qt::AlignRight);
    card_layout(country)->addStretch(1);
    row->addWidget(country, 2);
    layout->addLayout(row);

    layout->addWidget(make_label(QStringLiteral("Accès rapide"), "subtitle", page));
    tiles_ = new QGridLayout();
    tiles_->setSpacing(12);
    layout->addLayout(tiles_);
    layout->addStretch(1);
    // Places the figures now, while there are no tiles yet. Those come with the first refresh.
    arrange();
}

int HomeScreen::columns_for_width() const {
    return width() >= WIDE_CONTENT ? 4 : 2;
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    arrange();
}

// Moves widgets only when the number of columns changes, so most resize events cost nothing. The
// last layout is remembered separately for figures and tiles, because the tiles can also be
// rebuilt at an unchanged width.
void HomeScreen::arrange() {
    const int figure_columns = columns_for_width();
    if (figure_columns != figure_columns_) {
        figure_columns_ = figure_columns;
        // removeWidget takes the cell out of the grid without deleting it, so the same labels can
        // be placed again.
        for (QLabel* cell : figure_cells_) figures_->removeWidget(cell);
        for (std::size_t i = 0; i < figure_cells_.size(); ++i) {
            // Cells come in pairs, so i / 2 is the figure and i % 2 tells caption from value. Cell
            // 5 is the value of figure 2: with two columns it lands in row 3, column 0, and with
            // four in row 1, column 2.
            const int index = static_cast<int>(i / 2);
            const int row = (index / figure_columns) * 2 + static_cast<int>(i % 2);
            figures_->addWidget(figure_cells_[i], row, index % figure_columns);
        }
    }
    // Tiles are wider than figures and go three across on a wide page, where the figures go four
    // across.
    const int tile_columns = figure_columns == 4 ? 3 : 2;
    if (tile_columns != tile_columns_) {
        tile_columns_ = tile_columns;
        for (QWidget* tile : tile_widgets_) tiles_->removeWidget(tile);
        for (std::size_t i = 0; i < tile_widgets_.size(); ++i)
            tiles_->addWidget(tile_widgets_[i], static_cast<int>(i) / tile_columns,
                              static_cast<int>(i) % tile_columns);
        // A grid keeps a column once it has been used. Going from three to two, the third must
        // lose its stretch, or it would go on taking a share of the width.
        for (int column = 0; column < 3; ++column)
            tiles_->setColumnStretch(column, column < tile_columns ? 1 : 0);
    }
}

// Returns null for a key that is not in the identity table.
QLineEdit* HomeScreen::identity_field(const std::string& key) const {
    const auto it = identity_.find(key);
    return it == identity_.end() ? nullptr : it->second;
}

// Reloads everything shown from the stored state. Identity text not yet saved and a country picked
// but not confirmed are replaced by the stored values.
void HomeScreen::refresh() {
    const Amounts money = amounts();
    service::LedrinoService& service = shell_.service();
    const service::Config& config = service.config();
    const std::string company = service.company();
    subtitle_->setText(
        is_first_run(company)
            ? QStringLiteral("Bienvenue — renseignez l'identité de votre organisation.")
            : qs(company));
    for (const auto& [key, edit] : identity_) edit->setText(qs(config.get_string(key)));
    const service::CountrySetup country(service);
    const auto& profile = country.country_profile();
    // Countries without a label of their own for the tax identifier get "NIF".
    tax_id_label_->setText(
        qs(profile.tax_id_label.empty() ? std::string_view("NIF") : profile.tax_id_label));
    // findData returns -1 for an unknown code, and the box then keeps its current choice.
    const int index = country_->findData(qs(profile.code));
    if (index >= 0) country_->setCurrentIndex(index);
    country_state_->setText(
        country.country_chosen()
            ? QStringLiteral("Pays confirmé : %1 — monnaie du livre %2.")
                  .arg(qs(profile.label), qs(service.currency()))
            : QStringLiteral("Pays non confirmé (par défaut : %1). La monnaie du livre est %2.")
                  .arg(qs(profile.label), qs(service.currency())));

    const reports::Scope scope(shell_.year());
    figures_title_->setText(QStringLiteral("Chiffres de l'%1").arg(qs(scope.title())));
    const auto income = reports_->income_statement(scope);
    const auto balance = reports_->trial_balance(scope);
    produits_->setText(money.text(income.produits));
    charges_->setText(money.text(income.charges));
    result_->setText(money.text(income.resultat()));
    // A result of exactly zero takes the profit style. The repolish is needed for the new role to
    // show, since Qt does not restyle on a property change.
    result_->setProperty("role", income.resultat() < 0 ? "figureLoss" : "figureProfit");
    repolish(result_);
    balance_->setText(QStringLiteral("%1 %2").arg(
        money.text(balance.total_debit()),
        balance.is_balanced() ? QStringLiteral("✓") : QStringLiteral("⚠")));
    fill_tiles();
}

// Rebuilds the tiles only when the list of allowed screens has changed, in content or order. The
// home screen is left out, as a tile leading to itself would do nothing useful.
void HomeScreen::fill_tiles() {
    std::vector<std::string> keys;
    for (const auto& key : shell_.allowed_screens())
        if (key != "home") keys.push_back(key);
    if (keys == tile_keys_) return;
    tile_keys_ = keys;
    // takeAt hands over the layout item but not its widget, so both have to be deleted, the widget
    // first because it is reached through the item.
    while (QLayoutItem* item = tiles_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers now refer to deleted buttons and must go before arrange runs again.
    tile_widgets_.clear();
    // Zero is never a valid column count, so the arrange call below sees a change and places the
    // new tiles even when the width is the same.
    tile_columns_ = 0;
    for (const auto& key : keys) {
        const ScreenInfo* info = find_screen(key);
        // An allowed key with no screen description gets no tile and leaves no gap, since
        // positions come from tile_widgets_.
        if (!info) continue;
        auto* tile = new QPushButton(
            QStringLiteral("%1   %2\n%3")
                .arg(qs(info->icon), literal_label(qs(info->label)), literal_label(qs(info->hint))),
            this);
        tile->setProperty("role", "tile");
        tile->setCursor(Qt::PointingHandCursor);
        tile->setObjectName(QStringLiteral("tile_") + qs(key));
        click_on_enter(tile);
        tile->setMinimumHeight(70);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The key is captured by copy, because the local list it comes from is gone by the time
        // the tile is clicked.
        connect(tile, &QPushButton::clicked, this,
                [this, key] { run_guarded([&] { shell_.open_screen(key); }); });
        tile_widgets_.push_back(tile);
    }
    arrange();
}

// Sends all the identity fields at once, including unchanged and empty ones, so clearing a field
// passes an empty text to the service.
void HomeScreen::save_identity() {
    std::map<std::string, std::string> fields;
    // The texts are collected before the service is called, because the refresh that follows
    // writes over the fields.
    for (const auto& [key, edit] : identity_) fields[key] = utf8(edit->text());
    shell_.service().set_company_identity(fields);
    shell_.refresh_all();
}

// Applies the country selected in the box. The full refresh is needed because the currency and the
// tax words appear on other screens as well.
void HomeScreen::confirm_country() {
    const std::string code = utf8(country_->currentData().toString());
    // A book without entries takes the country's currency, tax tables and words.
    service::CountrySetup(shell_.service()).choose_country(code);
    shell_.refresh_all();
}

}  // namespace ledrino::ui
