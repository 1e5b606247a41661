// Deleting entries together with everything that pointed at them.
#include <algorithm>

#include <fmt/format.h>

#include "data/audit_log.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::data {

namespace {

using domain::ValueError;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Year of a stored date "AAAA-MM-JJ"; absent when the text does not start with one.
std::optional<int> year_of(const std::string& date) {
    if (date.size() < 4) return std::nullopt;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (date[i] < '0' || date[i] > '9') return std::nullopt;
        year = year * 10 + (date[i] - '0');
    }
    return year;
}

}  // namespace

std::optional<std::string> Repository::entry_owner(std::int64_t id) {
    if (auto number = db_.query_value<std::string>(
            "SELECT COALESCE(number, '') FROM invoices WHERE entry_id = ? ORDER BY id LIMIT 1", id))
        return fmt::format("à la facture {}", *number);
    if (auto number = db_.query_value<std::string>(
            "SELECT number FROM receipts WHERE entry_id = ?1 OR void_entry_id = ?1 "
            "ORDER BY id LIMIT 1",
            id))
        return fmt::format("au reçu {}", *number);
    {
        Statement st = db_.prepare(
            "SELECT year, month FROM payslips WHERE entry_id = ? AND paid_entry_id IS NOT NULL "
            "ORDER BY id LIMIT 1");
        st.bind(1, id);
        if (st.step())
            return fmt::format(
                "à un bulletin de paie déjà payé ({}-{:02d}) — supprimez d'abord son paiement",
                st.get_int64(0), st.get_int64(1));
    }
    if (auto number = db_.query_value<std::string>(
            "SELECT number FROM guichet_operations WHERE entry_id = ? ORDER BY id LIMIT 1", id))
        return fmt::format("à l'opération de guichet {}", *number);
    const std::string reference =
        db_.query_value<std::string>("SELECT reference FROM entries WHERE id = ?", id).value_or("");
    if (starts_with(reference, "CESSION-"))
        return std::string(
            "à la cession d'une immobilisation — utilisez « Annuler la cession » "
            "(Immobilisations)");
    if (auto name = db_.query_value<std::string>(
            "SELECT a.name FROM dotations d JOIN assets a ON a.id = d.asset_id "
            "WHERE d.entry_id = ? AND a.disposal_date IS NOT NULL AND a.disposal_date <> '' "
            "ORDER BY d.id LIMIT 1",
            id))
        return fmt::format(
            "aux dotations d'une immobilisation déjà cédée ({}) — annulez d'abord la cession",
            *name);
    if (starts_with(reference, "REEVAL-"))
        return std::string(
            "à la réévaluation des devises — utilisez « Annuler la réévaluation » (Clôture)");
    if (auto year = db_.query_value<std::int64_t>(
            "SELECT year FROM closures WHERE cloture_entry_id = ?1 OR anouveaux_entry_id = ?1 "
            "OR affectation_entry_id = ?1 ORDER BY year LIMIT 1",
            id))
        return fmt::format(
            "à la clôture de l'exercice {} — réouvrez l'exercice (Outils → Clôture) pour la "
            "défaire",
            *year);
    return std::nullopt;
}

void Repository::delete_entry(std::int64_t id, bool allow_closed, bool rechain) {
    Transaction tx(db_);
    const auto date =
        db_.query_value<std::string>("SELECT entry_date FROM entries WHERE id = ?", id);
    if (!date) throw ValueError(fmt::format("Écriture n°{} introuvable.", id));
    if (const auto year = year_of(*date); year && !allow_closed && year_closed(*year))
        throw ValueError(fmt::format(
            "L'exercice {} est clôturé : rouvrez-le pour supprimer cette écriture.", *year));

    // A deletion rewrites every later hash: first record whether the chain was
    // already broken, or the rewrite would silently cover an outside edit. An
    // earlier deletion still waiting for its rebuild has legitimately broken
    // the chain after its own id, so only what comes before it can be judged.
    const std::optional<std::int64_t> pending = pending_unchained();
    const ChainStatus before = audit_chain_break(pending);

    db_.execute("DELETE FROM entry_lines WHERE entry_id = ?", id);
    db_.execute("DELETE FROM entries WHERE id = ?", id);

    const std::int64_t unchained = pending ? std::min(*pending, id) : id;
    if (rechain)
        write_chain_from(before.broken_at ? std::min(*before.broken_at, unchained) : unchained);
    tx.commit();
    if (rechain)
        unchained_from_.reset();
    else
        unchained_from_ = unchained;
}

void Repository::detach_entry_documents(std::int64_t id) {
    Transaction tx(db_);
    db_.execute(
        "UPDATE payslips SET paid_entry_id = NULL, status = 'comptabilise' "
        "WHERE paid_entry_id = ?",
        id);
    db_.execute("UPDATE payslips SET entry_id = NULL, status = 'calcule' WHERE entry_id = ?", id);
    db_.execute("DELETE FROM dotations WHERE entry_id = ?", id);
    tx.commit();
}

std::optional<InvoicePayment> Repository::payment_invoice_of(std::int64_t id) {
    std::string reference;
    {
        Statement st = db_.prepare(
            "SELECT COALESCE(reference, '') FROM entries WHERE id = ? "
            "AND journal_code IN ('BQ', 'CAI')");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        reference = st.get_text(0);
    }
    if (reference.empty()) return std::nullopt;
    InvoicePayment payment;
    {
        Statement st = db_.prepare(
            "SELECT id, client_code, status FROM invoices WHERE number = ? AND kind = 'facture' "
            "ORDER BY id LIMIT 1");
        st.bind(1, reference);
        if (!st.step()) return std::nullopt;
        payment.invoice_id = st.get_int64(0);
        payment.client_account = st.get_text(1);
        payment.status = st.get_text(2);
    }
    Statement st = db_.prepare(
        "SELECT lettre FROM entry_lines WHERE entry_id = ? AND account_code = ? AND credit > 0");
    st.bind_all(id, payment.client_account);
    bool credits_client = false;
    while (st.step()) {
        credits_client = true;
        if (!st.is_null(0) && !st.get_text(0).empty()) payment.letters.insert(st.get_text(0));
    }
    if (!credits_client) return std::nullopt;
    return payment;
}

void Repository::reopen_invoice_after_payment_removed(const InvoicePayment& payment) {
    Transaction tx(db_);
    // The lettering the payment completed no longer balances.
    for (const auto& letter : payment.letters)
        db_.execute("UPDATE entry_lines SET lettre = NULL WHERE account_code = ? AND lettre = ?",
                    payment.client_account, letter);
    if (payment.status == "payee")
        db_.execute("UPDATE invoices SET status = 'emise' WHERE id = ? AND status = 'payee'",
                    payment.invoice_id);
    tx.commit();
}

void Repository::delete_entry_at_user_request(std::int64_t id) {
    // The service checks the right first and words the refusal with the role;
    // this guard only keeps a signed-in user without it from getting through.
    if (actor_ && !actor_->can("delete"))
        throw domain::PermissionError("Action non autorisée pour votre rôle.");

    Transaction tx(db_);
    if (auto owner = entry_owner(id)) {
        if (owner->find(" — ") != std::string::npos)
            throw ValueError(fmt::format("Cette écriture est liée {}.", *owner));
        throw ValueError(fmt::format(
            "Cette écriture est liée {} : annulez ce document (avoir, annulation du reçu, etc.) "
            "plutôt que de supprimer l'écriture.",
            *owner));
    }
    const std::optional<InvoicePayment> payment = payment_invoice_of(id);
    delete_entry(id);
    detach_entry_documents(id);
    if (payment) reopen_invoice_after_payment_removed(*payment);
    data::append_audit(db_, author(), "suppression écriture", fmt::format("n°{}", id));
    tx.commit();
}

}  // namespace ledrino::data
