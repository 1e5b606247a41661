/*
 * Edits the fiscal identity of one third party and splits free-text identifiers across all of
 * them. show_tier fills the form and sets code_, which records the tier that save will write to.
 * propose asks the service for the possible splits, lists them and reveals the apply button; apply
 * then asks the service to carry them out. After a successful write, save and apply both reload
 * the form and run changed_, so that the owner can update its own list.
 */
#include "ui/tiers/tier_identity_panel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "domain/tier.hpp"
#include "service/tiers.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

TierIdentityPanel::TierIdentityPanel(service::LedrinoService& service,
                                     std::function<void()> changed, QWidget* parent)
    : QFrame(parent),
      tiers_(std::make_unique<service::Tiers>(service)),
      changed_(std::move(changed)) {
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    title_ = make_label(QStringLiteral("Identité fiscale"), "subtitle", this);
    layout->addWidget(title_);
    // The object name gives each field a fixed handle for findChild or a style sheet, independent
    // of the visible hint.
    const auto field = [this](const char* name, const QString& hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(hint);
        return edit;
    };
    nif_ = field("tier_nif", QStringLiteral("NIF"));
    rccm_ = field("tier_rccm", QStringLiteral("RCCM"));
    id_nat_ = field("tier_id_nat", QStringLiteral("Id. Nat."));
    auto* ids = new QHBoxLayout();
    ids->addWidget(nif_, 1);
    ids->addWidget(rccm_, 2);
    ids->addWidget(id_nat_, 2);
    layout->addLayout(ids);
    type_ = new QComboBox(this);
    // Has to stay first: show_tier falls back to index 0 when there is no tier or when the stored
    // type is not in the list.
    type_->addItem(QStringLiteral("Type de client non précisé"), QString());
    for (const auto& type : domain::CUSTOMER_TYPES) type_->addItem(qs(type.label), qs(type.code));
    vat_ = new QCheckBox(QStringLiteral("Assujetti à la TVA"), this);
    tax_id_ = field("tier_tax_id", QStringLiteral("NIF / RCCM / Id. Nat. en texte libre"));
    auto* more = new QHBoxLayout();
    more->addWidget(type_, 1);
    more->addWidget(vat_);
    more->addWidget(tax_id_, 1);
    layout->addLayout(more);
    auto* actions = new QHBoxLayout();
    save_ = new QPushButton(QStringLiteral("Enregistrer l'identité"), this);
    propose_ = new QPushButton(QStringLiteral("Répartir les identifiants libres…"), this);
    propose_->setToolTip(QStringLiteral(
        "Propose, pour chaque tiers qui n'a que le champ libre, le NIF, le RCCM et l'Id. Nat. "
        "qu'il contient."));
    apply_ = new QPushButton(QStringLiteral("Appliquer la répartition"), this);
    // Hidden until propose has found something, since this button acts on many tiers at once and
    // its effect should be listed first.
    apply_->setVisible(false);
    for (QPushButton* b : {save_, propose_, apply_}) set_gate(b, Gate::Posting);
    actions->addWidget(save_);
    actions->addStretch(1);
    actions->addWidget(propose_);
    actions->addWidget(apply_);
    layout->addLayout(actions);
    status_ = make_label(QString(), "ok", this);
    status_->setWordWrap(true);
    layout->addWidget(status_);

    connect(save_, &QPushButton::clicked, this, [this] { run_guarded([&] { save(); }); });
    connect(propose_, &QPushButton::clicked, this, [this] { run_guarded([&] { propose(); }); });
    connect(apply_, &QPushButton::clicked, this, [this] { run_guarded([&] { apply(); }); });
    // Enter clicks the save button instead of calling save directly. QAbstractButton::click does
    // nothing on a disabled button, so the keyboard obeys the same state as the mouse.
    for (QLineEdit* edit : {nif_, rccm_, id_nat_, tax_id_})
        connect(edit, &QLineEdit::returnPressed, save_, &QPushButton::click);
    // Comes last because show_tier writes to the title and every input of the form, which must all
    // exist by then.
    show_tier(std::nullopt);
}

// Defined here because the header only forward-declares service::Tiers, and unique_ptr needs the
// complete type to delete it.
TierIdentityPanel::~TierIdentityPanel() = default;

void TierIdentityPanel::show_tier(const std::optional<std::string>& code) {
    // The argument may be code_ itself, as in save and apply. It is read only on this line, before
    // code_ is assigned below. A code the service does not find ends like no code: the form is
    // emptied and code_ cleared.
    const std::optional<domain::Tier> tier = code ? tiers_->get_tier(*code) : std::nullopt;
    code_ = tier ? std::optional<std::string>(tier->code) : std::nullopt;
    title_->setText(
        tier ? QStringLiteral("Identité fiscale — %1 (%2)").arg(qs(tier->name), qs(tier->code))
             : QStringLiteral("Identité fiscale — choisissez un tiers"));
    nif_->setText(tier ? qs(tier->nif) : QString());
    rccm_->setText(tier ? qs(tier->rccm) : QString());
    id_nat_->setText(tier ? qs(tier->id_nat) : QString());
    tax_id_->setText(tier ? qs(tier->tax_id) : QString());
    // findData returns -1 for a type that is not in the list, and the next line turns that into
    // the first entry.
    const int at = tier ? type_->findData(qs(tier->customer_type)) : 0;
    type_->setCurrentIndex(at < 0 ? 0 : at);
    vat_->setChecked(tier && tier->vat_registered);
    // The buttons are not part of this list, which is why save tests code_ itself.
    for (QWidget* w : std::initializer_list<QWidget*>{nif_, rccm_, id_nat_, tax_id_, type_, vat_})
        w->setEnabled(tier.has_value());
}

void TierIdentityPanel::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Sends all six values each time, changed or not. When the service refuses them, the method
// returns before show_tier, so the typed text stays in the form for correction.
void TierIdentityPanel::save() {
    if (!code_) return say(QStringLiteral("Choisissez un tiers dans la liste."), true);
    data::TierIdentityUpdate update{.nif = utf8(nif_->text()),
                                    .rccm = utf8(rccm_->text()),
                                    .id_nat = utf8(id_nat_->text()),
                                    .customer_type = utf8(type_->currentData().toString()),
                                    .vat_registered = vat_->isChecked(),
                                    .tax_id = utf8(tax_id_->text())};
    try {
        const domain::Tier tier = tiers_->update_tier_identity(*code_, update);
        say(QStringLiteral("Identité fiscale de %1 enregistrée.").arg(qs(tier.name)), false);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // Reads the tier back, so the form shows what the service holds and not merely what was typed.
    show_tier(code_);
    // The callback may be empty, and calling an empty std::function throws.
    if (changed_) changed_();
}

void TierIdentityPanel::propose() {
    // false asks for the proposals without applying them. The button follows the latest answer, so
    // a later run that finds nothing hides it again.
    const auto proposals = tiers_->split_tax_ids(false);
    apply_->setVisible(!proposals.empty());
    if (proposals.empty())
        return say(QStringLiteral("Aucun identifiant en texte libre à répartir."), false);
    QStringList lines;
    // Only the identifiers that were found are listed: a proposal with a NIF and an RCCM gives two
    // parts joined by a dot, with no blank place for the Id. Nat.
    for (const auto& p : proposals) {
        QStringList parts;
        if (!p.nif.empty()) parts << QStringLiteral("NIF %1").arg(qs(p.nif));
        if (!p.rccm.empty()) parts << QStringLiteral("RCCM %1").arg(qs(p.rccm));
        if (!p.id_nat.empty()) parts << QStringLiteral("Id. Nat. %1").arg(qs(p.id_nat));
        lines << QStringLiteral("%1 « %2 » : %3")
                     .arg(qs(p.code), qs(p.name), parts.join(QStringLiteral(" · ")));
    }
    apply_->setText(QStringLiteral("Appliquer la répartition (%1)").arg(proposals.size()));
    say(lines.join(QLatin1Char('\n')), false);
}

void TierIdentityPanel::apply() {
    // The split is worked out again here, not taken from the list on display. The count in the
    // message is thus that of this run and can differ from the number on the button if tiers
    // changed in between.
    const auto applied = tiers_->split_tax_ids(true);
    apply_->setVisible(false);
    say(QStringLiteral("%1 tiers répartis depuis l'ancien champ libre.").arg(applied.size()),
        false);
    // The tier on display may be one of those just split, so its fields are read again.
    show_tier(code_);
    if (changed_) changed_();
}

}  // namespace ledrino::ui
