/*
 * Builds the cashier's counter screen and drives it: three cards hold the preset buttons, the
 * entry form and the log of recent operations. A refresh loads the presets from the till service
 * and rebuilds the buttons, the log and the configuration row. Choosing a preset sets the unit,
 * VAT and currency shown in the form; confirming then parses the amount, submits the operation,
 * reports the outcome and resets the form for the next customer. The chosen preset and the last
 * sale are the state that ties these steps together, the latter serving the receipt buttons when
 * no log row is selected. An event filter on the widgets sends typed digits to the amount field
 * and turns Enter into a confirmation where the field itself has no such signal.
 */
#include "ui/till/till_screen.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/permission.hpp"
#include "domain/text.hpp"
#include "domain/till_amount.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/service_clock.hpp"
#include "service/till.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace till = domain::till;

namespace {

const QString TITLE = QStringLiteral("Guichet");
const QString BAD_AMOUNT = QStringLiteral("Montant invalide (ex. 15 000 ou 1 250,50).");
// The width a preset button needs at least; the grid has as many columns as fit.
constexpr int PRESET_WIDTH = 150;
constexpr int MAX_PRESET_COLUMNS = 4;

// "2 850" or "2 850,5": a rate as a person reads it, thin spaces between
// thousands and a decimal comma.
QString rate_fr(double rate) {
    // Fixed notation always writes a decimal point for a finite rate, so the zero stripping below
    // stops there and never eats zeros of the whole part: 2850 becomes "2850.000000", then
    // "2850.", then "2850".
    std::string text = fmt::format("{:.6f}", rate);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // After the strip a whole rate has no point left; find then gives npos, and substr takes the
    // full text as the whole part.
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    const std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in wherever the digits still to come are a multiple of three. For
        // "2850" that is at index 1, where 4 - 1 = 3 digits remain, giving "2 850".
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += "\u202f";
        grouped += whole[i];
    }
    return qs(decimals.empty() ? grouped : grouped + "," + decimals);
}

// Takes a fraction, not a percentage. Rounding at 1e6 keeps four decimals of the percentage and
// drops binary noise: 0.185 becomes 185000, then 18.5, shown as "18,5 %".
QString percent_fr(double rate) {
    std::string text = fmt::format("{:g}", std::round(rate * 1e6) / 1e4);
    for (char& c : text)
        if (c == '.') c = ',';
    return qs(text) + QStringLiteral("\u00a0%");
}

// Any kind other than RETOUR reads as a sale.
QString kind_label(std::string_view kind) {
    return kind == till::RETOUR ? QStringLiteral("Retour") : QStringLiteral("Vente");
}

// A recording time stored in UTC, shown in the book's zone.
QString local_time(const std::string& utc, const service::ClockSettings& clock) {
    // A time that cannot be converted is shown as stored, in UTC, rather than left blank.
    const auto local = service::book_time_of_utc(utc, clock);
    if (!local) return qs(utc);
    // The count is read as seconds since midnight: 47109 gives 47109 / 3600 = 13, 785 % 60 = 5 and
    // 47109 % 60 = 9, so 13:05:09.
    const auto s = local->time_of_day.count();
    return qs(fmt::format("{} {:02}:{:02}:{:02}", domain::iso_date(local->date), s / 3600,
                          s / 60 % 60, s % 60));
}

// True for a key press that yields exactly one digit. It tests the text produced, not the key
// code, so the keypad and any layout count; Shift is deliberately absent from the refused
// modifiers because layouts such as AZERTY need it for digits.
bool typed_digit(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    return text.size() == 1 && text.front().isDigit();
}

QPushButton* big_button(const QString& text, QWidget* parent, int height) {
    auto* button = new QPushButton(text, parent);
    // A minimum only: the vertical policy is Fixed, so the button keeps its hinted height and
    // leaves spare vertical room to the layout, while it stretches sideways.
    button->setMinimumHeight(height);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    click_on_enter(button);
    return button;
}

}  // namespace

TillScreen::TillScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    QVBoxLayout* page = make_scrolling_page(this);
    page->setSpacing(10);
    QWidget* inside = page->parentWidget();
    add_screen_title(page, TITLE,
                     QStringLiteral("Choisissez le guichet, tapez le montant TTC encaissé, "
                                    "validez avec Entrée"),
                     inside);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    // The cards must be built before the tab order and event filters below, since the build
    // methods create the widgets those lines use. The presets take three fifths of the stretch,
    // the form two.
    top->addWidget(build_presets_card(inside), 3);
    top->addWidget(build_form_card(inside), 2);
    page->addLayout(top);
    page->addWidget(build_log_card(inside), 1);

    // The order a keyboard user goes through: presets, sale or return, the
    // amount, the quantity, the VAT, the customer, then confirm.
    setTabOrder(sale_, return_);
    setTabOrder(return_, amount_);
    setTabOrder(amount_, quantity_);
    setTabOrder(quantity_, vat_);
    setTabOrder(vat_, customer_);
    setTabOrder(customer_, confirm_);
    setTabOrder(confirm_, print_);
    setTabOrder(print_, pdf_);
    setTabOrder(pdf_, log_);
    // The amount and customer fields are left out because digits typed there belong to them. The
    // quantity is watched only for Enter. Preset buttons, their holder and the completer's popup
    // get the same filter where they are created.
    for (QWidget* w : std::initializer_list<QWidget*>{sale_, return_, vat_, confirm_, print_, pdf_,
                                                      log_, quantity_})
        w->installEventFilter(this);
    // Focus given to the screen as a whole lands in the amount field, so a cashier can type at
    // once.
    setFocusProxy(amount_);
}

// Child widgets are deleted by the base class destructor, after this class's members are already
// destroyed. Cutting their connections here keeps a late signal from running a lambda that reads
// those members.
TillScreen::~TillScreen() {
    // Fields losing the focus while the window goes must not reach a screen
    // that is half gone.
    for (QWidget* child : findChildren<QWidget*>()) child->disconnect(this);
}

QWidget* TillScreen::build_presets_card(QWidget* parent) {
    QFrame* card = make_card(QStringLiteral("Guichets"), parent);
    QVBoxLayout* box = card_layout(card);
    no_preset_ = make_label(
        QStringLiteral("Aucun guichet actif. Un comptable ou un administrateur active les "
                       "guichets utilisés au comptoir."),
        "muted", card);
    no_preset_->setWordWrap(true);
    box->addWidget(no_preset_);
    // The grid sits on a widget of its own so that preset_grid_->parentWidget() gives both the
    // parent for new buttons and the width that decides the number of columns.
    auto* holder = new QWidget(card);
    preset_grid_ = new QGridLayout(holder);
    preset_grid_->setContentsMargins(0, 0, 0, 0);
    preset_grid_->setSpacing(8);
    // The holder is watched for its resize events, which lead to lay_out_presets().
    holder->installEventFilter(this);
    box->addWidget(holder);
    box->addStretch(1);
    preset_group_ = new QButtonGroup(this);
    // Checking one preset unchecks the previous one, which choose_preset() relies on.
    preset_group_->setExclusive(true);

    // The presets' own switch, for those who configure the till.
    manage_row_ = new QWidget(card);
    auto* manage = new QHBoxLayout(manage_row_);
    manage->setContentsMargins(0, 0, 0, 0);
    manage_ = new QComboBox(manage_row_);
    manage_->setObjectName(QStringLiteral("tillManage"));
    manage_->setToolTip(QStringLiteral("Tous les guichets, actifs ou masqués"));
    activate_ = new QPushButton(QStringLiteral("Activer / masquer"), manage_row_);
    // These gates go with the visibility of the whole row, which show_manage() sets from the
    // user's permission.
    set_gate(manage_, Gate::TillConfiguration);
    set_gate(activate_, Gate::TillConfiguration);
    manage->addWidget(make_label(QStringLiteral("Gérer"), "muted", manage_row_));
    manage->addWidget(manage_, 1);
    manage->addWidget(activate_);
    box->addWidget(manage_row_);
    connect(activate_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { toggle_selected_preset(); }); });
    return card;
}

QWidget* TillScreen::build_form_card(QWidget* parent) {
    QFrame* card = make_card(QString(), parent);
    QVBoxLayout* box = card_layout(card);
    box->setSpacing(8);
    preset_title_ = make_label(QStringLiteral("Choisissez un guichet"), "subtitle", card);
    preset_title_->setWordWrap(true);
    box->addWidget(preset_title_);

    auto* kinds = new QHBoxLayout();
    sale_ = big_button(QStringLiteral("&Vente"), card, 48);
    return_ = big_button(QStringLiteral("&Retour"), card, 48);
    // A button group is exclusive by default, and the sale is checked below, so one of the two
    // kinds is checked at any time. confirm() therefore needs to look at return_ alone.
    auto* kind_group = new QButtonGroup(this);
    for (QPushButton* b : {sale_, return_}) {
        b->setCheckable(true);
        b->setProperty("role", "tillKind");
        kind_group->addButton(b);
        kinds->addWidget(b);
        set_gate(b, Gate::Till);
    }
    sale_->setObjectName(QStringLiteral("tillSale"));
    return_->setObjectName(QStringLiteral("tillReturn"));
    sale_->setChecked(true);
    box->addLayout(kinds);
    // buttonClicked follows a click, not setChecked(). Code that checks a kind itself, as
    // confirm() does when it resets the form, must call kind_chosen() too, or the confirm button
    // keeps the old wording.
    connect(kind_group, &QButtonGroup::buttonClicked, this, [this] { kind_chosen(); });

    box->addWidget(
        make_label(QStringLiteral("Montant TTC encaissé (ex. 15 000 ou 1 250,50)"), "muted", card));
    auto* amount_row = new QHBoxLayout();
    amount_ = new QLineEdit(card);
    amount_->setObjectName(QStringLiteral("tillAmount"));
    amount_->setProperty("role", "tillAmount");
    amount_->setAlignment(Qt::AlignRight);
    amount_->setPlaceholderText(QStringLiteral("0"));
    amount_->setMinimumHeight(48);
    set_gate(amount_, Gate::Till);
    currency_ = make_label(QString(), "subtitle", card);
    currency_->setMinimumWidth(44);
    amount_row->addWidget(amount_, 1);
    amount_row->addWidget(currency_);
    box->addLayout(amount_row);
    rate_ = make_label(QString(), "muted", card);
    // Stays hidden until choose_preset() meets a preset whose currency differs from the book's.
    rate_->hide();
    box->addWidget(rate_);

    auto* grid = new QGridLayout();
    quantity_caption_ = make_label(QStringLiteral("Qté"), "muted", card);
    quantity_ = new QSpinBox(card);
    quantity_->setObjectName(QStringLiteral("tillQuantity"));
    // The quantity starts at one and has no sign: a return is told by the kind submitted, not by a
    // negative number.
    quantity_->setRange(1, 999999);
    quantity_->setValue(1);
    quantity_->setMinimumHeight(40);
    quantity_->setAlignment(Qt::AlignCenter);
    // Big − and + beside the field for a finger; the keyboard has its arrows.
    quantity_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    auto* less = new QPushButton(QStringLiteral("−"), card);
    auto* more = new QPushButton(QStringLiteral("+"), card);
    for (QPushButton* b : {less, more}) {
        b->setFixedSize(44, 40);
        // Without focus of their own, these buttons leave it in the field being used, so Enter
        // still confirms after a tap.
        b->setFocusPolicy(Qt::NoFocus);
        // Holding the button down repeats the clicked signal, and with it the step.
        b->setAutoRepeat(true);
    }
    connect(less, &QPushButton::clicked, quantity_, &QSpinBox::stepDown);
    connect(more, &QPushButton::clicked, quantity_, &QSpinBox::stepUp);
    // The label, tick and enabled state depend on the preset and are set in choose_preset().
    vat_ = new QCheckBox(QStringLiteral("TVA"), card);
    vat_->setObjectName(QStringLiteral("tillVat"));
    vat_->setMinimumHeight(40);
    grid->addWidget(quantity_caption_, 0, 0, 1, 3);
    grid->addWidget(less, 1, 0);
    grid->addWidget(quantity_, 1, 1);
    grid->addWidget(more, 1, 2);
    grid->addWidget(vat_, 1, 3);
    grid->setHorizontalSpacing(6);
    grid->setColumnStretch(1, 1);
    box->addLayout(grid);

    box->addWidget(make_label(QStringLiteral("Client (facultatif)"), "muted", card));
    customer_ = new QLineEdit(card);
    customer_->setObjectName(QStringLiteral("tillCustomer"));
    customer_->setPlaceholderText(QStringLiteral("Nom du client"));
    customer_->setMinimumHeight(40);
    // The completer reads this model for its whole life; complete_customer() only swaps the
    // strings inside it.
    customer_names_ = new QStringListModel(this);
    completer_ = new QCompleter(customer_names_, this);
    // The book already chose and ranked the names that fit what is typed.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    customer_->setCompleter(completer_);
    box->addWidget(customer_);

    confirm_ = big_button(QStringLiteral("Valider la vente"), card, 56);
    confirm_->setObjectName(QStringLiteral("tillConfirm"));
    confirm_->setProperty("role", "primary");
    confirm_->setToolTip(QStringLiteral("Entrée"));
    set_gate(confirm_, Gate::Till);
    box->addWidget(confirm_);
    status_ = make_label(QString(), "ok", card);
    status_->setObjectName(QStringLiteral("tillStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(status_);

    auto* receipt = new QHBoxLayout();
    print_ = big_button(QStringLiteral("Imprimer le reçu"), card, 40);
    pdf_ = big_button(QStringLiteral("Reçu en PDF"), card, 40);
    receipt->addWidget(print_);
    receipt->addWidget(pdf_);
    box->addLayout(receipt);
    receipt_note_ = make_label(QString(), "muted", card);
    receipt_note_->setWordWrap(true);
    box->addWidget(receipt_note_);
    box->addStretch(1);

    // The button and Enter in the amount or customer field all lead to confirm(). The spin box has
    // no returnPressed signal, so Enter there is caught in eventFilter().
    connect(confirm_, &QPushButton::clicked, this, [this] { run_guarded([&] { confirm(); }); });
    connect(amount_, &QLineEdit::returnPressed, this, [this] { run_guarded([&] { confirm(); }); });
    connect(customer_, &QLineEdit::returnPressed, this,
            [this] { run_guarded([&] { confirm(); }); });
    // Enter in the list of names picks one (the next Enter confirms); the
    // screen sees the list's keys before the completer does.
    completer_->popup()->installEventFilter(this);
    // textEdited fires for typing but not for setText() or clear(), so picking a name from the
    // list or resetting the form does not start another search.
    connect(customer_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { run_guarded([&] { complete_customer(typed); }); });
    connect(print_, &QPushButton::clicked, this, [this] { run_guarded([&] { print_receipt(); }); });
    connect(pdf_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { save_receipt_pdf(); }); });
    return card;
}

QWidget* TillScreen::build_log_card(QWidget* parent) {
    QFrame* card = make_card(QStringLiteral("Dernières opérations"), parent);
    QVBoxLayout* box = card_layout(card);
    // The order of these columns is the order in which show_log() fills its cells; a change here
    // needs the same change there, and in the column index it passes to fit_columns().
    log_model_ = new RowsModel({{QStringLiteral("N°"), CellKind::Code},
                                {QStringLiteral("Heure locale")},
                                {QStringLiteral("Opération")},
                                {QStringLiteral("Guichet")},
                                {QStringLiteral("Qté"), CellKind::Amount},
                                {QStringLiteral("Montant TTC"), CellKind::Amount},
                                {QStringLiteral("Devise")},
                                {QStringLiteral("Client")},
                                {QStringLiteral("Par")}},
                               this);
    log_ = make_table(card);
    log_->setObjectName(QStringLiteral("tillLog"));
    log_->setModel(log_model_);
    log_->setMinimumHeight(240);
    box->addWidget(log_, 1);
    auto* foot = new QHBoxLayout();
    foot->addStretch(1);
    detail_ = new QPushButton(QStringLiteral("Détail de l'opération"), card);
    set_gate(detail_, Gate::TillConfiguration);
    foot->addWidget(detail_);
    box->addLayout(foot);
    connect(detail_, &QPushButton::clicked, this, [this] { run_guarded([&] { show_detail(); }); });
    // setModel() gives the view its selection model, so this connection has to come after it. The
    // receipt buttons follow the selected row; show_log() repeats the update because last_sale_
    // can change while the selection does not.
    connect(log_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto id = receipt_operation();
        print_->setEnabled(id.has_value());
        pdf_->setEnabled(id.has_value());
    });
    return card;
}

// The active presets are loaded first, because show_presets() and preset_of() work from presets_
// and do not ask the service for them.
void TillScreen::refresh() {
    service::Till service_till(shell_.service());
    presets_ = service_till.presets(true);
    show_presets();
    show_log();
    show_manage();
}

void TillScreen::show_presets() {
    // The old buttons live on until the event loop deletes them, so they are taken out of the
    // group and the grid and hidden at once; otherwise they would still show beside their
    // replacements.
    for (QPushButton* b : preset_buttons_) {
        preset_group_->removeButton(b);
        preset_grid_->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    preset_buttons_.clear();
    QWidget* holder = preset_grid_->parentWidget();
    QWidget* previous = nullptr;
    int index = 0;
    for (const auto& preset : presets_) {
        // The label wraps inside the button rather than being cut.
        auto* b = big_button(QString(), holder, 72);
        b->setCheckable(true);
        b->setProperty("role", "tillPreset");
        // Ties the button to its preset; choose_preset() reads this property to find the button to
        // check.
        b->setProperty("presetId", static_cast<qlonglong>(*preset.id));
        // The button's own text is empty, as a label inside draws it, so screen readers need the
        // name given separately.
        b->setAccessibleName(qs(preset.label));
        auto* inside = new QVBoxLayout(b);
        inside->setContentsMargins(10, 6, 10, 6);
        auto* text = make_label(qs(preset.label), "tillPreset", b);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        // Presses on the label must reach the button beneath it, or only the margins would react.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(text);
        // toggled also fires when choose_preset() checks the button in code, so the label's style
        // follows either way. With the label as context, the connection ends when the label is
        // deleted.
        connect(b, &QPushButton::toggled, text, [text](bool on) {
            text->setProperty("role", on ? "tillPresetOn" : "tillPreset");
            repolish(text);
        });
        QString tip = qs(preset.unit_label);
        // The tooltip names the VAT rate and the currency only where the preset has them.
        if (preset.tva_rate > 0) tip += QStringLiteral(" · TVA ") + percent_fr(preset.tva_rate);
        if (!preset.currency.empty()) tip += QStringLiteral(" · ") + qs(preset.currency);
        b->setToolTip(qs(preset.label) + QStringLiteral("\n") + tip);
        set_gate(b, Gate::Till);
        b->installEventFilter(this);
        preset_group_->addButton(b);
        // The id is copied for the lambda: a reference into presets_ would dangle once the next
        // refresh replaces the vector.
        const std::int64_t id = *preset.id;
        connect(b, &QPushButton::clicked, this, [this, id] {
            run_guarded([&] {
                choose_preset(id);
                amount_->setFocus(Qt::OtherFocusReason);
            });
        });
        // Chains each button to the one before it; after the loop the last is joined to the sale
        // button, where the constructor's fixed order takes over.
        if (previous) setTabOrder(previous, b);
        previous = b;
        preset_buttons_.push_back(b);
        ++index;
    }
    if (previous) setTabOrder(previous, sale_);
    // Zero can never be a computed column count, so this makes lay_out_presets() place the new
    // buttons even when the width has not changed.
    preset_columns_ = 0;
    lay_out_presets();
    no_preset_->setVisible(presets_.empty());
    // The buttons were created just now, so the gates set on them have to be applied again for the
    // current user.
    gate_widgets(this, shell_.service().current_user());

    // The chosen preset stays when it is still active; a single one is chosen for the cashier.
    if (chosen_ && preset_of(*chosen_))
        choose_preset(*chosen_);
    else if (!presets_.empty())
        choose_preset(*presets_.front().id);
    else {
        // Reached only when no preset is active. If the former choice is gone but others remain,
        // the first of the list is taken, however many there are.
        chosen_.reset();
        preset_title_->setText(QStringLiteral("Choisissez un guichet"));
    }
}

void TillScreen::lay_out_presets() {
    QWidget* holder = preset_grid_->parentWidget();
    // Whole buttons that fit, kept between 1 and 4: a width of 500 gives 3 columns, 100 gives 0
    // raised to 1, and 1000 gives 6 lowered to 4.
    const int columns = std::clamp(holder->width() / PRESET_WIDTH, 1, MAX_PRESET_COLUMNS);
    // Resize events come in quick succession; the grid is rebuilt only when the column count
    // really changes.
    if (columns == preset_columns_) return;
    preset_columns_ = columns;
    for (QPushButton* b : preset_buttons_) preset_grid_->removeWidget(b);
    // Fills row by row: with 3 columns, the button at index 5 goes to row 1, column 2.
    for (std::size_t i = 0; i < preset_buttons_.size(); ++i)
        preset_grid_->addWidget(preset_buttons_[i], static_cast<int>(i) / columns,
                                static_cast<int>(i) % columns);
    // Goes over all possible columns, not just those in use, so that columns emptied by a narrower
    // window lose their stretch and stop taking up width.
    for (int c = 0; c < MAX_PRESET_COLUMNS; ++c)
        preset_grid_->setColumnStretch(c, c < columns ? 1 : 0);
}

// Searches the loaded active presets and returns a copy, which stays valid when a refresh replaces
// the list. A hidden or unknown preset gives nullopt.
std::optional<till::GuichetPreset> TillScreen::preset_of(std::int64_t id) const {
    for (const auto& preset : presets_)
        if (preset.id == id) return preset;
    return std::nullopt;
}

std::optional<std::int64_t> TillScreen::chosen_preset() const {
    return chosen_;
}

void TillScreen::choose_preset(std::int64_t id) {
    const auto preset = preset_of(id);
    // An id that is not among the active presets changes nothing, and the earlier choice stands.
    if (!preset) return;
    chosen_ = id;
    // setChecked() does not emit clicked, so this cannot call back into choose_preset(); the
    // exclusive group unchecks the other button.
    for (QPushButton* b : preset_buttons_)
        if (b->property("presetId").toLongLong() == id) b->setChecked(true);
    preset_title_->setText(qs(preset->label));
    quantity_caption_->setText(QStringLiteral("Qté (%1)").arg(qs(preset->unit_label)));
    vat_->setText(QStringLiteral("TVA ") + percent_fr(preset->tva_rate));
    // A preset without VAT leaves the box unticked and disabled. Since show_presets() chooses the
    // preset again on each refresh, a box unticked by hand returns to the preset's default then.
    vat_->setChecked(preset->tva_rate > 0);
    vat_->setEnabled(preset->tva_rate > 0);
    const std::string central = shell_.service().currency();
    // An empty preset currency stands for the book's own; confirm() applies the same rule when it
    // words its message.
    const std::string code = preset->currency.empty() ? central : preset->currency;
    currency_->setText(qs(code));
    if (code == central) {
        rate_->hide();
    } else {
        // The rate is looked up only for a currency other than the book's.
        const double rate = service::Currencies(shell_.service()).rate_for(code);
        rate_->setText(QStringLiteral("Taux appliqué : 1 %1 = %2 %3")
                           .arg(qs(code), rate_fr(rate), qs(central)));
        rate_->show();
    }
}

void TillScreen::kind_chosen() {
    const bool refund = return_->isChecked();
    confirm_->setText(refund ? QStringLiteral("Valider le retour")
                             : QStringLiteral("Valider la vente"));
    amount_->setFocus(Qt::OtherFocusReason);
}

// Runs on each edit of the customer field. Below two characters the list is emptied, so names from
// a longer text do not linger.
void TillScreen::complete_customer(const QString& typed) {
    QStringList names;
    // One letter fits most of a large directory: the list starts at two.
    if (typed.trimmed().size() >= 2)
        for (const auto& name :
             service::Till(shell_.service()).customers_containing(utf8(typed.trimmed())))
            names << qs(name);
    customer_names_->setStringList(names);
    // The popup opens only while the field has the focus, so it cannot appear over a field the
    // cashier has left.
    if (!names.isEmpty() && customer_->hasFocus()) completer_->complete();
}

void TillScreen::say(const QString& text, const char* role) {
    status_->setText(text);
    status_->setProperty("role", role);
    // Qt does not re-evaluate style rules by itself when a dynamic property changes, so the label
    // has to be polished again to take the look of its new role.
    repolish(status_);
}

// Checks the choice and the amount, submits, reports, then resets the form. Each early return
// leaves the fields as typed, so the cashier can correct one and confirm again.
void TillScreen::confirm() {
    if (!chosen_) {
        say(QStringLiteral("Choisissez d'abord un guichet."), "error");
        return;
    }
    // Used only to word the message below; the submission itself goes by id, so a missing preset
    // falls back to an empty label and the book's currency.
    const auto preset = preset_of(*chosen_);
    const auto amount = till::parse_amount(utf8(amount_->text()));
    if (!amount) {
        say(BAD_AMOUNT, "error");
        amount_->setFocus(Qt::OtherFocusReason);
        // Selecting the whole text lets the next digits replace the rejected amount.
        amount_->selectAll();
        return;
    }
    // Enter can arrive while the quantity is still being edited; this makes the spin box take in
    // its text before value() is read.
    quantity_->interpretText();
    service::TillInput input;
    input.preset_id = *chosen_;
    input.amount_minor = *amount;
    input.quantity = quantity_->value();
    input.customer = domain::trim(utf8(customer_->text()));
    // A ticked box leaves tva_rate as TillInput sets it; only an unticked one overrides it, with
    // an explicit zero.
    if (!vat_->isChecked()) input.tva_rate = 0.0;
    const std::string_view kind = return_->isChecked() ? till::RETOUR : till::VENTE;
    service::TillSubmitResult result;
    try {
        result = service::Till(shell_.service()).submit(kind, input);
    } catch (const domain::ValueError& refusal) {
        say(qs(refusal.what()), "error");
        amount_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::string code =
        preset && !preset->currency.empty() ? preset->currency : shell_.service().currency();
    QString what = kind_label(kind) + QStringLiteral(" ") + qs(preset ? preset->label : "") +
                   QStringLiteral(" : ") + Amounts(code).text(*amount) + QStringLiteral(" ") +
                   qs(code);
    // A queued operation has no number to show yet, so result.operation is not read and last_sale_
    // keeps its former value.
    if (result.queued) {
        say(QStringLiteral("⏳ ") + what +
                QStringLiteral(" — en file d'attente, comptabilisée automatiquement dès que le "
                               "poste principal libère l'écriture."),
            "warn");
    } else {
        // Relies on a result that is not queued carrying its operation.
        const till::GuichetOperation& op = *result.operation;
        if (!input.customer.empty()) what += QStringLiteral(" — ") + qs(input.customer);
        say(QStringLiteral("✓ ") + qs(op.number) + QStringLiteral(" — ") + what, "ok");
        // A return has no receipt, so after one the receipt buttons still give the sale before it.
        if (kind == till::VENTE) last_sale_ = op.id;
    }
    // Ready for the next customer: same preset, a sale again.
    amount_->clear();
    quantity_->setValue(1);
    customer_->clear();
    sale_->setChecked(true);
    kind_chosen();
    // Must follow the update of last_sale_, since show_log() enables the receipt buttons from it.
    show_log();
    shell_.refresh_all();
    // Asked for last, after the refreshes, so that the amount field ends up with the focus.
    amount_->setFocus(Qt::OtherFocusReason);
}

void TillScreen::show_log() {
    const service::ClockSettings clock = service::clock_settings(shell_.service().config());
    std::vector<RowsModel::Row> rows;
    for (const auto& op : service::Till(shell_.service()).operations(LOG_SIZE)) {
        RowsModel::Row row;
        // Each row formats its amount in the currency of its own operation, as the log can mix
        // several.
        const Amounts money(op.currency);
        row.cells = {RowsModel::text(qs(op.number)),
                     RowsModel::text(local_time(op.created_at, clock)),
                     RowsModel::text(kind_label(op.kind)),
                     RowsModel::text(qs(op.preset_label)),
                     RowsModel::Cell{QString::number(op.quantity), op.quantity, false},
                     money.cell(op.amount_minor),
                     RowsModel::text(qs(op.currency)),
                     RowsModel::text(qs(op.customer)),
                     RowsModel::text(qs(op.created_by))};
        // More than a look: receipt_operation() reads this flag to tell that a row is a return.
        row.muted = op.kind == till::RETOUR;
        // The operation's id, which receipt_operation() and show_detail() read back from the
        // selected row.
        row.key = QVariant::fromValue(static_cast<qlonglong>(op.id.value_or(0)));
        rows.push_back(std::move(row));
    }
    log_model_->set_rows(std::move(rows));
    // 3 is the index of the Guichet column.
    fit_columns(log_, 3);
    const auto id = receipt_operation();
    print_->setEnabled(id.has_value());
    pdf_->setEnabled(id.has_value());
    receipt_note_->setText(
        id ? QString()
           : QStringLiteral("Le reçu se remet après une vente (choisissez-la dans la liste)."));
}

void TillScreen::show_manage() {
    const auto& user = shell_.service().current_user();
    // With no current user the configuration row and the detail button are shown as well.
    const bool may = !user || user->can(domain::Permission::GuichetConfig);
    // Only those who configure the till see the switch of every preset.
    manage_row_->setVisible(may);
    detail_->setVisible(may);
    if (!may) return;
    // clear() drops the current entry, so its preset id is kept and looked up again once the list
    // is refilled. If it is gone, the box stays on its own default entry.
    const QVariant kept = manage_->currentData();
    manage_->clear();
    // Passing false brings in the hidden presets too; without them a hidden one could not be
    // switched on again from here.
    for (const auto& preset : service::Till(shell_.service()).presets(false))
        manage_->addItem(
            literal_label(qs(preset.label)) +
                (preset.active ? QStringLiteral(" — actif") : QStringLiteral(" — masqué")),
            static_cast<qlonglong>(*preset.id));
    const int at = manage_->findData(kept);
    if (at >= 0) manage_->setCurrentIndex(at);
}

void TillScreen::toggle_selected_preset() {
    const QVariant chosen = manage_->currentData();
    if (!chosen.isValid()) return;
    service::Till service_till(shell_.service());
    // The state is read afresh from the service, so the switch flips what is stored now and not
    // what the list showed when it was filled.
    const auto preset = service_till.get_preset(chosen.toLongLong());
    if (!preset) return;
    try {
        service_till.set_preset_active(*preset->id, !preset->active);
    } catch (const domain::ValueError& refusal) {
        say(qs(refusal.what()), "error");
        return;
    }
    // preset is the copy read before the change: active being true there means the preset has just
    // been hidden.
    say(QStringLiteral("Guichet « %1 » %2.")
            .arg(qs(preset->label),
                 preset->active ? QStringLiteral("masqué au comptoir") : QStringLiteral("activé")),
        "ok");
    refresh();
    shell_.refresh_all();
}

// A selected row takes precedence over last_sale_. If that row is a return the answer is nullopt,
// with no fallback to the last sale, so the buttons cannot give a receipt for another operation
// than the one highlighted.
std::optional<std::int64_t> TillScreen::receipt_operation() const {
    const QModelIndexList selected = log_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        const RowsModel::Row* row = log_model_->row_at(selected.front().row());
        if (!row || row->muted) return std::nullopt;  // a return has no receipt
        return row->key.toLongLong();
    }
    // Empty until a sale has been posted from this screen.
    return last_sale_;
}

void TillScreen::save_receipt_pdf() {
    const auto id = receipt_operation();
    if (!id) return;
    service::Till service_till(shell_.service());
    // Looked up only for the receipt number used in the file name and the note; without it the id
    // serves instead.
    const auto op = service_till.find_operation(std::to_string(*id));
    const QString number = op ? qs(op->number) : QString::number(*id);
    const QString path = ask_save_path(
        window(), safe_name(QStringLiteral("recu_") + number + QStringLiteral(".pdf")),
        QStringLiteral("PDF (*.pdf)"));
    // An empty path ends the save with no message.
    if (path.isEmpty()) return;
    try {
        service_till.export_receipt_pdf(*id, std::filesystem::path(path.toStdString()));
    } catch (const domain::ValueError& refusal) {
        receipt_note_->setText(qs(refusal.what()));
        return;
    }
    receipt_note_->setText(QStringLiteral("✓ Reçu %1 enregistré : %2").arg(number, path));
}

void TillScreen::print_receipt() {
    const auto id = receipt_operation();
    if (!id) return;
    QTextDocument page;
    try {
        // The page is fetched before the print dialog opens, so a refusal is shown without first
        // asking for a printer.
        page.setHtml(qs(service::Till(shell_.service()).receipt_page(*id)));
    } catch (const domain::ValueError& refusal) {
        receipt_note_->setText(qs(refusal.what()));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimer le reçu"));
    // Cancelling the dialog prints nothing and leaves the note as it was.
    if (dialog.exec() != QDialog::Accepted) return;
    page.print(&printer);
    receipt_note_->setText(QStringLiteral("Reçu envoyé à l'imprimante."));
}

// Needs a selected row, with no fallback to the last sale. Returns are accepted here, unlike for
// receipts.
void TillScreen::show_detail() {
    const QModelIndexList selected = log_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        tell_user(this, TITLE, QStringLiteral("Choisissez une opération dans la liste."));
        return;
    }
    const RowsModel::Row* row = log_model_->row_at(selected.front().row());
    if (!row) return;
    const service::TillOperationDetail d =
        service::Till(shell_.service()).operation_detail(row->key.toLongLong());
    // The entry's lines are formatted in the book's currency, whatever currency the operation was
    // taken in.
    const Amounts money(shell_.service().currency());
    QString text = QStringLiteral("%1 — %2 (%3)\n")
                       .arg(qs(d.operation.number), kind_label(d.operation.kind), qs(d.preset_key));
    // The entry number is filled in by a call of its own, since the form of arg() with several
    // arguments takes strings only. That form replaces its markers in one pass, so a percent sign
    // in a label is not taken for a marker.
    text += QStringLiteral("Écriture %1 du %2, journal %3, pièce %4\n")
                .arg(d.entry_id)
                .arg(qs(d.entry_date), qs(d.journal), qs(d.reference));
    // A line shows its debit when that is not zero, otherwise its credit.
    for (const auto& line : d.lines)
        text += QStringLiteral("  %1 %2 — %3 : %4%5\n")
                    .arg(qs(line.account), qs(line.account_name), qs(line.label),
                         line.debit ? QStringLiteral("débit ") + money.text(line.debit)
                                    : QStringLiteral("crédit ") + money.text(line.credit),
                         QString());
    text += QStringLiteral("Enregistrée le %1 (%2 %3) — UTC %4\n")
                .arg(qs(d.local_time), qs(d.timezone), qs(d.utc_offset), qs(d.recorded_utc));
    text += QStringLiteral("Par %1 (%2, %3) — %4")
                .arg(qs(d.operator_display_name), qs(d.operator_username), qs(d.operator_role),
                     qs(d.location));
    tell_user(this, QStringLiteral("Détail de l'opération"), text);
}

// Returning true consumes the event; false lets it go on to the widget or to other filters. The
// popup and the quantity are handled first, because digits typed in them must not be sent to the
// amount.
bool TillScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && preset_grid_ && watched == preset_grid_->parentWidget())
        lay_out_presets();
    // Also protects the lines below during construction: the preset holder is watched before
    // completer_ exists, and its events of other types leave here.
    if (event->type() != QEvent::KeyPress) return Screen::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == completer_->popup()) {
        // Arrows, letters and the rest stay with the completer's own handling.
        if (!enter || !completer_->popup()->isVisible()) return false;
        const QModelIndex current = completer_->popup()->currentIndex();
        completer_->popup()->hide();
        // With a highlighted name, Enter fills the field and stops there; with none, it confirms
        // as it would in the field itself.
        if (current.isValid())
            customer_->setText(current.data().toString());
        else
            run_guarded([&] { confirm(); });
        return true;
    }
    if (watched == quantity_) {
        if (enter) {
            run_guarded([&] { confirm(); });
            return true;
        }
        return false;
    }
    // Digits typed on a button or the list go to the amount.
    if (typed_digit(key) && amount_->isEnabled()) {
        // With this focus reason the line edit does not select its content, as it would after Tab,
        // so the digit is inserted into what is already typed instead of replacing it.
        amount_->setFocus(Qt::OtherFocusReason);
        amount_->insert(key->text());
        return true;
    }
    return Screen::eventFilter(watched, event);
}

}  // namespace ledrino::ui
