/*
 * Controls are tied to user rights through dynamic properties on the widgets themselves. set_gate
 * stores the group and the control's own tooltip, and gate_widgets later walks a widget tree, asks
 * gate_refusal about each marked control, and locks it or restores it. Marking has to come before
 * the walk, and the walk has to be repeated when the user changes.
 */
#include "ui/gating.hpp"

#include <QVariant>
#include <QWidget>

#include "ui/brand.hpp"

namespace ledrino::ui {
namespace {

constexpr const char* GATE_PROPERTY = "ledrinoGate";
constexpr const char* TOOLTIP_PROPERTY = "ledrinoOwnTooltip";

}  // namespace

// The first three groups depend on the administrator role, the others on a single permission each.
// The returned text is shown to the user after the locked prefix.
std::optional<std::string> gate_refusal(Gate gate, const std::optional<domain::User>& user) {
    if (!user) return std::nullopt;
    switch (gate) {
        case Gate::UserManagement:
            if (user->is_admin()) return std::nullopt;
            return "réservé à l'administrateur (gestion des utilisateurs).";
        case Gate::EncryptedBackup:
            if (user->is_admin()) return std::nullopt;
            return "réservé à l'administrateur (sauvegardes chiffrées).";
        case Gate::Configuration:
            if (user->is_admin()) return std::nullopt;
            return "réservé à l'administrateur (paramétrage & plan comptable).";
        case Gate::Closing:
            if (user->can(domain::Permission::Close)) return std::nullopt;
            return "vous n'avez pas le droit de clôturer/rouvrir un exercice.";
        case Gate::Budget:
            if (user->can(domain::Permission::Budget)) return std::nullopt;
            return "vous n'avez pas le droit « budget ».";
        case Gate::Posting:
            if (user->can(domain::Permission::Post)) return std::nullopt;
            return "vous n'avez pas le droit de saisir / comptabiliser des écritures.";
        case Gate::Till:
            if (user->can(domain::Permission::Guichet)) return std::nullopt;
            return "vous n'avez pas le droit « guichet ».";
        case Gate::TillConfiguration:
            if (user->can(domain::Permission::GuichetConfig)) return std::nullopt;
            return "vous n'avez pas le droit de paramétrer les guichets.";
    }
    // Reached only by a value outside the enumeration, which is treated as not refused.
    return std::nullopt;
}

std::string locked_tooltip(std::string_view reason) {
    return "🔒 Indisponible — " + std::string(reason);
}

QString shown_locked_tooltip(std::string_view reason) {
    // The padlock drawn by a font that has it, else a sign every font has.
    return QString::fromStdString(locked_tooltip(reason))
        .replace(QStringLiteral("🔒"), padlock_sign());
}

// The tooltip is saved as it is at this moment. Set the control's own tooltip first, because
// gate_widgets overwrites one set later with the saved text.
void set_gate(QWidget* widget, Gate gate) {
    widget->setProperty(GATE_PROPERTY, static_cast<int>(gate));
    widget->setProperty(TOOLTIP_PROPERTY, widget->toolTip());
}

void gate_widgets(QWidget* root, const std::optional<domain::User>& user) {
    if (!root) return;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, so the root is added by hand.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        const QVariant gate = widget->property(GATE_PROPERTY);
        // Validity is tested rather than the number, because the first group, UserManagement, has
        // the value 0. An unmarked widget is left untouched.
        if (!gate.isValid()) continue;
        const auto refusal = gate_refusal(static_cast<Gate>(gate.toInt()), user);
        // Both states are written on each pass, so a control locked for one user is enabled again,
        // with its own tooltip, for the next.
        widget->setEnabled(!refusal);
        widget->setToolTip(refusal ? shown_locked_tooltip(*refusal)
                                   : widget->property(TOOLTIP_PROPERTY).toString());
    }
}

}  // namespace ledrino::ui
