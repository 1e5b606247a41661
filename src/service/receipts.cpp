/*
 * Records money received as numbered receipts and cancels them by posting an opposite entry. The
 * writing methods first require the Post permission, then do their work inside one transaction
 * that is committed last, so that number, ledger entry, stored row and audit line belong together.
 * A cash receipt posts an entry of its own, an acknowledgement of a paid invoice points at the
 * payment entry already in the ledger, and a cancellation reads the stored receipt to decide
 * whether there is an entry to reverse. Refused input is reported as a ValueError with a message
 * for the user.
 */
#include "service/receipts.hpp"

#include <fmt/format.h>

#include "data/account_store.hpp"
#include "data/invoice_store.hpp"
#include "data/receipt_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/permission.hpp"
#include "domain/text.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace {

using domain::ValueError;

// Empty when the repository has no author, so a receipt can still be stored then.
std::string creator(LedrinoService& service) {
    return service.repo().author().value_or("");
}

}  // namespace

domain::Receipt Receipts::create_cash_receipt(const CashReceiptInput& input) {
    service_.require(domain::Permission::Post);
    domain::Receipt r;
    const std::string central = service_.currency();
    r.currency = domain::resolve_book_currency(input.currency, central);
    // The central currency is worth 1 by definition, so a rate given in the input is ignored here.
    if (r.currency == central) {
        r.rate = 1.0;
    } else {
        Currencies currencies(service_);
        // Looked up even when the input brings its own rate, so a currency refused by this call is
        // refused in both cases. The input's rate wins, but only after passing checked_rate.
        const double stored = currencies.rate_for(r.currency, true);
        r.rate = input.rate ? currencies.checked_rate(r.currency, *input.rate) : stored;
    }
    r.payer = domain::trim(input.payer);
    r.motif = domain::trim(input.motif);
    r.rec_date = input.date.value_or(service_.today());
    r.account = domain::trim(input.account);
    r.counterpart = domain::trim(input.counterpart);

    data::AccountStore accounts(service_.db());
    if (input.amount_minor <= 0) throw ValueError("Le montant du reçu doit être positif.");
    if (!accounts.name(r.account))
        throw ValueError(fmt::format("Compte de trésorerie « {} » introuvable.", r.account));
    if (!r.account.starts_with("5"))
        throw ValueError(fmt::format(
            "Le compte « {} » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
            "mobile money) : un reçu de caisse encaisse sur la trésorerie.",
            r.account));
    if (!accounts.name(r.counterpart))
        throw ValueError(fmt::format("Compte de contrepartie « {} » introuvable.", r.counterpart));
    if (r.counterpart == r.account)
        throw ValueError("La contrepartie doit différer du compte de trésorerie.");
    // Written as a negated range so that NaN is refused too: both comparisons are false for it,
    // and `rate < 0 || rate > max` would let it through.
    if (!(input.tva_rate >= 0 && input.tva_rate <= domain::MAX_TVA_RATE))
        throw ValueError("Taux de TVA hors plage (0 à 40 %).");

    r.kind = domain::ReceiptKind::Caisse;
    r.amount_minor = input.amount_minor;
    // After the range check this changes one value only: negative zero becomes plain 0.
    r.tva_rate = input.tva_rate > 0 ? input.tva_rate : 0;
    // The amount already includes the tax, so the tax is taken out of it, not added: 11600 at 16 %
    // is a base of 10000 and a tax of 1600.
    r.tva_minor = domain::split_ttc(r.amount_minor, r.tva_rate).tva;
    r.mode = domain::trim(input.mode);
    r.tier_code = domain::trim(input.tier_code);

    data::Transaction tx(service_.db());
    data::ReceiptStore store(service_.db());
    // Numbered in the year of the receipt's date, not of today: a receipt dated 2023 and recorded
    // in 2024 takes the next number of 2023.
    r.number = store.next_number(static_cast<int>(r.rec_date.year()));
    // The entry is built from the receipt alone, so number, rate and tax must be set before this.
    // It is posted before the insert because the stored receipt carries the entry's id.
    domain::JournalEntry entry = domain::cash_receipt_entry(r);
    r.entry_id = service_.post(entry);
    r.created_by = creator(service_);
    r.id = store.insert(r);
    service_.audit(
        "reçu de caisse",
        fmt::format("{} · {} · {} {} · écriture {}", r.number, r.payer.empty() ? "—" : r.payer,
                    domain::message_amount(r.amount_minor), r.currency, entry.number));
    tx.commit();
    return r;
}

// Posts nothing: the payment of the invoice has its entry already. Only a paid invoice is
// accepted, and a second call for the same invoice gives back the receipt of the first while that
// one is active.
domain::Receipt Receipts::issue_quittance(std::int64_t invoice_id, std::string_view mode) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::InvoiceStore invoices(service_.db());
    data::ReceiptStore store(service_.db());
    const std::optional<domain::Invoice> inv = invoices.get(invoice_id);
    if (!inv) throw ValueError("Facture introuvable.");
    if (inv->status != domain::InvoiceStatus::Paid)
        throw ValueError("La quittance ne s'émet que pour une facture réglée.");
    // Checked before a number is taken, so a repeated request uses up none. The `mode` passed with
    // the repeat has no effect.
    if (const auto existing = store.active_quittance(invoice_id)) {
        tx.commit();
        return *store.get(*existing);
    }
    domain::Receipt r;
    r.kind = domain::ReceiptKind::Quittance;
    r.payer = data::AccountStore(service_.db()).name(inv->client_code).value_or(inv->client_code);
    // The number follows the invoice's year while the receipt is dated today: a 2023 invoice
    // acknowledged in January 2024 is numbered in 2023.
    r.number = store.next_number(static_cast<int>(inv->inv_date.year()));
    r.rec_date = service_.today();
    r.amount_minor = inv->total_ttc();
    r.currency = inv->currency;
    r.rate = inv->rate;
    r.motif = fmt::format("Règlement de la facture {}", inv->number);
    r.mode = domain::trim(mode);
    r.tier_code = inv->client_code;
    r.invoice_id = invoice_id;
    r.invoice_number = inv->number;
    // Links the acknowledgement to the entry of the invoice's payment, found by invoice number.
    r.entry_id = invoices.payment_entry(inv->number);
    r.created_by = creator(service_);
    r.id = store.insert(r);
    service_.audit("quittance", fmt::format("{} · facture {}", r.number, inv->number));
    tx.commit();
    return r;
}

domain::Receipt Receipts::void_receipt(std::int64_t id) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::ReceiptStore store(service_.db());
    std::optional<domain::Receipt> r = store.get(id);
    if (!r) throw ValueError("Reçu introuvable.");
    if (r->cancelled) throw ValueError(fmt::format("Le reçu {} est déjà annulé.", r->number));
    std::optional<std::int64_t> void_id;
    // Only a cash receipt owns its entry. The entry behind a quittance belongs to the invoice's
    // payment and must stay, so cancelling a quittance marks the receipt and posts nothing;
    // `void_id` then remains absent.
    if (r->kind == domain::ReceiptKind::Caisse && r->entry_id &&
        store.entry_has_lines(*r->entry_id)) {
        const std::optional<domain::JournalEntry> original = service_.repo().entry(*r->entry_id);
        const std::string label = fmt::format("Annulation reçu {}", r->number);
        domain::JournalEntry reversal;
        reversal.entry_date = service_.today();
        reversal.journal_code = std::string(domain::receipt_journal(r->account));
        reversal.description = label;
        reversal.reference = r->number;
        // A receipt stored without a currency, or with a rate of 0 or less, is reversed in the
        // central currency or at rate 1.
        reversal.currency = r->currency.empty() ? service_.currency() : r->currency;
        reversal.rate = r->rate > 0 ? r->rate : 1.0;
        // Credit and debit trade places on each line: an account the receipt debited by 5000 is
        // credited by 5000, and the two entries cancel out.
        for (const auto& line : original->lines)
            reversal.lines.emplace_back(line.account_code(), label, line.credit(), line.debit());
        void_id = service_.post(reversal);
    }
    store.set_cancelled(id, void_id);
    service_.audit("annulation reçu", r->number);
    tx.commit();
    // `r` was read before the update, so the returned copy is brought in line with the stored row
    // by hand.
    r->cancelled = true;
    r->void_entry_id = void_id;
    return *r;
}

std::vector<domain::Receipt> Receipts::receipts(std::optional<domain::ReceiptKind> kind) {
    return data::ReceiptStore(service_.db()).list(kind);
}

std::optional<domain::Receipt> Receipts::get_receipt(std::int64_t id) {
    return data::ReceiptStore(service_.db()).get(id);
}

std::optional<domain::Receipt> Receipts::find_receipt(std::string_view number) {
    // Reads the receipts of both kinds and compares the numbers exactly, so the cost grows with
    // the book. The list is a temporary, which is why the match can be moved out of it.
    for (auto& r : receipts())
        if (r.number == number) return std::move(r);
    return std::nullopt;
}

std::string Receipts::receipt_amount_words(std::int64_t minor, std::string_view currency) {
    const std::string code = currency.empty() ? service_.currency() : std::string(currency);
    return domain::amount_in_words_fr(minor, code);
}

}  // namespace ledrino::service
