/*
 * Finds the document an entry belongs to, and lets documents take back what the entry did to them.
 * Both walks use the LINKS table: entry_owner stops at the first row that answers with a phrase,
 * while release_entry_documents runs every action present. The entry's journal and reference are
 * loaded once and passed to each row. Releasing does not check ownership, so a caller that must
 * respect it asks entry_owner beforehand.
 */
#include "data/entry_links.hpp"

#include <array>

#include <fmt/format.h>

#include "data/invoice_store.hpp"
#include "data/payslip_store.hpp"
#include "data/sqlite.hpp"
#include "domain/entry_kinds.hpp"

namespace ledrino::data {

namespace {

std::optional<std::string> invoice_owner(Database& db, const LinkedEntry& e) {
    // COALESCE lets an invoice without a number still count as an owner; its phrase then ends with
    // an empty number.
    if (auto number = db.query_value<std::string>(
            "SELECT COALESCE(number, '') FROM invoices WHERE entry_id = ? ORDER BY id LIMIT 1",
            e.id))
        return fmt::format("à la facture {}", *number);
    return std::nullopt;
}

// A payment of an invoice: the invoice is issued again and unlettered.
void invoice_payment_removed(Database& db, const LinkedEntry& e) {
    // This concerns entries that pay an invoice, found by payment_invoice_of. The invoice's own
    // posting is what invoice_owner reports instead.
    InvoiceStore invoices(db);
    if (auto payment = invoices.payment_invoice_of(e.id))
        invoices.reopen_invoice_after_payment_removed(*payment);
}

std::optional<std::string> receipt_owner(Database& db, const LinkedEntry& e) {
    // The numbered parameter ?1 is bound once and used twice, so a receipt owns both its posting
    // and the entry that voided it.
    if (auto number = db.query_value<std::string>(
            "SELECT number FROM receipts WHERE entry_id = ?1 OR void_entry_id = ?1 "
            "ORDER BY id LIMIT 1",
            e.id))
        return fmt::format("au reçu {}", *number);
    return std::nullopt;
}

// A payslip's posting belongs to it once it is paid: its payment goes first.
std::optional<std::string> paid_payslip_owner(Database& db, const LinkedEntry& e) {
    Statement st = db.prepare(
        "SELECT year, month FROM payslips WHERE entry_id = ? AND paid_entry_id IS NOT NULL "
        "ORDER BY id LIMIT 1");
    st.bind(1, e.id);
    // The month is padded to two digits: year 2024 and month 3 read as 2024-03.
    if (st.step())
        return fmt::format(
            "à un bulletin de paie déjà payé ({}-{:02d}) — supprimez d'abord son paiement",
            st.get_int64(0), st.get_int64(1));
    return std::nullopt;
}

// An unpaid payslip is not reported as an owner, so its posting can go, and the payslip is
// detached from it here.
void payslip_entry_removed(Database& db, const LinkedEntry& e) {
    PayslipStore(db).detach_entry(e.id);
}

std::optional<std::string> till_operation_owner(Database& db, const LinkedEntry& e) {
    if (auto number = db.query_value<std::string>(
            "SELECT number FROM guichet_operations WHERE entry_id = ? ORDER BY id LIMIT 1", e.id))
        return fmt::format("à l'opération de guichet {}", *number);
    return std::nullopt;
}

// The journal and reference alone identify a disposal, so no query is needed. The database
// parameter stays, unnamed, to fit the table's function pointer type.
std::optional<std::string> disposal_owner(Database&, const LinkedEntry& e) {
    if (domain::is_kind(domain::ASSET_DISPOSAL, e.journal, e.reference))
        return std::string(
            "à la cession d'une immobilisation — utilisez « Annuler la cession » "
            "(Immobilisations)");
    return std::nullopt;
}

// The depreciation of a disposed asset is part of its disposal.
std::optional<std::string> disposed_asset_dotation_owner(Database& db, const LinkedEntry& e) {
    // A disposal date that is NULL or empty means the asset is still held; its depreciation entry
    // then has no owner in this row and is left to dotation_removed.
    if (auto name = db.query_value<std::string>(
            "SELECT a.name FROM dotations d JOIN assets a ON a.id = d.asset_id "
            "WHERE d.entry_id = ? AND a.disposal_date IS NOT NULL AND a.disposal_date <> '' "
            "ORDER BY d.id LIMIT 1",
            e.id))
        return fmt::format(
            "aux dotations d'une immobilisation déjà cédée ({}) — annulez d'abord la cession",
            *name);
    return std::nullopt;
}

// A held asset's depreciation is simply forgotten: the next run posts it again.
void dotation_removed(Database& db, const LinkedEntry& e) {
    db.execute("DELETE FROM dotations WHERE entry_id = ?", e.id);
}

// Recognised from the entry's own fields, as for disposals, so the answer does not depend on any
// other table.
std::optional<std::string> revaluation_owner(Database&, const LinkedEntry& e) {
    if (domain::is_revaluation(e.journal, e.reference))
        return std::string(
            "à la réévaluation des devises — utilisez « Annuler la réévaluation » (Clôture)");
    return std::nullopt;
}

std::optional<std::string> closure_owner(Database& db, const LinkedEntry& e) {
    // A closed year can point at three entries, and any one of them matching ?1 makes the year the
    // owner. All three are undone together by reopening the year.
    if (auto year = db.query_value<std::int64_t>(
            "SELECT year FROM closures WHERE cloture_entry_id = ?1 OR anouveaux_entry_id = ?1 "
            "OR affectation_entry_id = ?1 ORDER BY year LIMIT 1",
            e.id))
        return fmt::format(
            "à la clôture de l'exercice {} — réouvrez l'exercice (Outils → Clôture) pour la "
            "défaire",
            *year);
    return std::nullopt;
}

// Row order decides which phrase is shown when an entry matches several kinds, and also the order
// of the release actions. A null function is skipped by the walks.
constexpr std::array LINKS{
    EntryLink{"facture", invoice_owner, invoice_payment_removed},
    EntryLink{"reçu", receipt_owner, nullptr},
    EntryLink{"bulletin de paie", paid_payslip_owner, payslip_entry_removed},
    EntryLink{"opération de guichet", till_operation_owner, nullptr},
    EntryLink{"cession d'immobilisation", disposal_owner, nullptr},
    EntryLink{"dotation aux amortissements", disposed_asset_dotation_owner, dotation_removed},
    EntryLink{"réévaluation des devises", revaluation_owner, nullptr},
    EntryLink{"clôture d'exercice", closure_owner, nullptr},
};

// An entry that does not exist comes back with its id and empty texts, not as an error. The rows
// that search by id still run for it.
LinkedEntry linked_entry(Database& db, std::int64_t id) {
    LinkedEntry e{id, {}, {}};
    Statement st =
        db.prepare("SELECT journal_code, COALESCE(reference, '') FROM entries WHERE id = ?");
    st.bind(1, id);
    if (st.step()) {
        e.journal = st.get_text(0);
        e.reference = st.get_text(1);
    }
    return e;
}

}  // namespace

std::span<const EntryLink> entry_links() {
    // The table has static storage, so the returned span stays valid for the life of the program.
    return LINKS;
}

std::optional<std::string> entry_owner(Database& db, std::int64_t entry_id) {
    const LinkedEntry entry = linked_entry(db, entry_id);
    for (const auto& link : entry_links())
        if (link.owner)
            if (auto phrase = link.owner(db, entry)) return phrase;
    return std::nullopt;
}

void release_entry_documents(Database& db, std::int64_t entry_id) {
    // The commit comes only after every action has returned, so the releases count as one unit.
    // Call this before the entry is deleted: linked_entry reads its journal and reference from the
    // row.
    Transaction tx(db);
    const LinkedEntry entry = linked_entry(db, entry_id);
    for (const auto& link : entry_links())
        if (link.on_delete) link.on_delete(db, entry);
    tx.commit();
}

}  // namespace ledrino::data
