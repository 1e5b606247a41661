/*
 * Takes customer invoices from draft to issue, payment and credit note, and posts the matching
 * accounting entries. `save_in` and `issue_in` do the work without opening a transaction or
 * checking a right, so that callers such as `issue_new` can combine them inside one transaction.
 * What remains due is not stored but derived, from the invoice total, its credit notes and the
 * settlements found under its number. A process that does not hold the lock puts a new draft in a
 * queue as JSON, and `replay_save_invoice` turns it back into a saved draft.
 */
#include "service/invoices.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "data/account_store.hpp"
#include "data/sqlite.hpp"
#include "data/tier_store.hpp"
#include "data/treasury_store.hpp"
#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/permission.hpp"
#include "domain/text.hpp"
#include "domain/tier.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/queued_writes.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::service {

namespace {

using domain::InvoiceKind;
using domain::InvoiceStatus;
using domain::ValueError;

std::string amount(std::int64_t minor) {
    return domain::message_amount(minor);
}

int year_of(const domain::Date& date) {
    return static_cast<int>(date.year());
}

// An absent key, a null and a value of another type all read as empty text, so callers treat the
// three alike.
std::string json_text(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

double json_number(const nlohmann::ordered_json& data, const char* key, double fallback) {
    const auto it = data.find(key);
    return it != data.end() && it->is_number() ? it->get<double>() : fallback;
}

std::optional<domain::Date> json_date(const nlohmann::ordered_json& data, const char* key) {
    return domain::parse_iso_date(json_text(data, key));
}

}  // namespace

// ---------------------------------------------------------------------------
// Queue form

nlohmann::ordered_json invoice_queue_form(const domain::Invoice& inv) {
    // Neither the id nor the number is carried: the draft receives both when it is replayed.
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const auto& line : inv.lines)
        lines.push_back({{"description", line.description},
                         {"quantity", line.quantity},
                         {"unit_price", line.unit_price},
                         {"tva_rate", line.tva_rate},
                         {"account_code", line.account_code},
                         {"tva_nature", line.tva_nature}});
    nlohmann::ordered_json data{{"client_code", inv.client_code},
                                {"inv_date", domain::iso_date(inv.inv_date)}};
    // A missing due date is written as an explicit null, which `json_text` reads back as empty
    // text and `json_date` as no date.
    data["due_date"] =
        inv.due_date ? nlohmann::ordered_json(domain::iso_date(*inv.due_date)) : nullptr;
    data["kind"] = domain::kind_code(inv.kind);
    data["currency"] = inv.currency;
    data["rate"] = inv.rate;
    data["status"] = "DRAFT";
    data["notes"] = inv.notes;
    data["lines"] = std::move(lines);
    return data;
}

// Strict about three things: the data is an object, it has a readable invoice date, and each line
// is an object. Other fields fall back to a default, such as a rate of 1.0 or a quantity of 1, and
// the remaining checks are left to `save_in` and to issuing.
domain::Invoice invoice_from_queue(const nlohmann::ordered_json& data) {
    if (!data.is_object()) throw ValueError("Facture en file d'attente illisible.");
    domain::Invoice inv;
    inv.client_code = json_text(data, "client_code");
    const auto date = json_date(data, "inv_date");
    if (!date) throw ValueError("Facture en file d'attente sans date lisible.");
    inv.inv_date = *date;
    inv.due_date = json_date(data, "due_date");
    inv.kind =
        domain::invoice_kind_from_code(json_text(data, "kind")).value_or(InvoiceKind::Facture);
    inv.currency = json_text(data, "currency");
    inv.rate = json_number(data, "rate", 1.0);
    inv.notes = json_text(data, "notes");
    if (const auto it = data.find("lines"); it != data.end() && it->is_array()) {
        for (const auto& item : *it) {
            if (!item.is_object())
                throw ValueError("Ligne de facture en file d'attente illisible.");
            domain::InvoiceLine line;
            line.description = json_text(item, "description");
            line.quantity = json_number(item, "quantity", 1);
            const auto price = item.find("unit_price");
            // Prices are whole minor units, so a value that is not stored as an integer is not
            // rounded but read as 0.
            line.unit_price =
                price != item.end() && price->is_number_integer() ? price->get<std::int64_t>() : 0;
            line.tva_rate = json_number(item, "tva_rate", domain::DEFAULT_TVA_RATE);
            line.account_code = json_text(item, "account_code");
            if (line.account_code.empty()) line.account_code = domain::DEFAULT_REVENUE_ACCOUNT;
            line.tva_nature = json_text(item, "tva_nature");
            if (line.tva_nature.empty()) line.tva_nature = domain::TAXABLE;
            inv.lines.push_back(std::move(line));
        }
    }
    return inv;
}

std::string replay_save_invoice(LedrinoService& service, const nlohmann::ordered_json& data) {
    domain::Invoice inv = invoice_from_queue(data);
    inv.id.reset();
    Invoices invoices(service);
    // A replayed draft gets its number now, in the sequence of its kind and year, and passing true
    // makes `save_in` keep it. A draft saved directly stays without a number until it is issued.
    inv.number = invoices.store().next_number(inv.kind, year_of(inv.inv_date));
    const domain::Invoice saved = invoices.save_in(std::move(inv), true);
    return fmt::format("{} {} (brouillon n°{})", domain::kind_code(saved.kind), saved.number,
                       *saved.id);
}

// ---------------------------------------------------------------------------
// Reading

data::InvoiceStore Invoices::store() {
    return data::InvoiceStore(service_.db());
}

std::vector<data::InvoiceSummary> Invoices::invoices(std::optional<InvoiceStatus> status) {
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    auto rows = store().list(status);
    read.commit();
    return rows;
}

std::optional<domain::Invoice> Invoices::get_invoice(std::int64_t id) {
    return store().get(id);
}

std::optional<domain::Invoice> Invoices::find_invoice(std::string_view key) {
    const std::string text = domain::trim(key);
    // The number is tried before the id: if an invoice is numbered "12", that text finds it and
    // not the invoice whose id is 12.
    if (const auto id = store().id_of_number(text)) return store().get(*id);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be a number that fits the id: "12a" stops before the end and a value too
    // large sets an error, and both give no invoice.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return store().get(id);
}

// Credit notes hold positive totals, since `create_avoir` copies the invoice's lines without
// changing their sign; callers therefore subtract this sum.
std::int64_t Invoices::credited_total(std::int64_t id) {
    std::int64_t sum = 0;
    for (const auto& note : store().credit_notes_of(id)) sum += note.total_ttc();
    return sum;
}

std::int64_t Invoices::paid_total(std::int64_t id) {
    const auto inv = store().get(id);
    // Settlements are looked up by the invoice number, so a draft without one counts as unpaid.
    if (!inv || inv->number.empty()) return 0;
    const std::int64_t settled = store().settled_on(inv->client_code, inv->number);
    // A stored rate of 0 is taken as 1, which also keeps the division below from dividing by zero.
    const double rate = inv->rate == 0 ? 1.0 : inv->rate;
    if (rate == 1.0) return settled;
    // Payments are posted in the book's currency, so they are divided by the rate to compare with
    // the invoice: 280000 settled at a rate of 2800 gives 100. Halves go to the even unit, as in
    // the conversion made by `pay_invoice`.
    return domain::Decimal(settled)
        .divide(domain::Decimal::from_double(rate), 0, domain::Rounding::HalfEven)
        .to_int64();
}

std::int64_t Invoices::invoice_balance(std::int64_t id) {
    const auto inv = store().get(id);
    if (!inv) return 0;
    // Expressed in the invoice's currency: a total of 1000 with 200 credited and 300 paid leaves
    // 500. The result can be negative when credits and payments together exceed the total.
    return inv->total_ttc() - credited_total(id) - paid_total(id);
}

std::vector<InvoiceDuplicate> Invoices::invoice_duplicates(const domain::Invoice& inv) {
    std::vector<InvoiceDuplicate> found;
    const std::int64_t ttc = inv.total_ttc();
    const std::string date = domain::iso_date(inv.inv_date);
    for (auto& other : store().duplicate_candidates(inv)) {
        // The same number is tested first, so an invoice that matches on both grounds is reported
        // once, under its number. The second test leaves out zero totals, otherwise two empty
        // drafts for one customer on the same day would count as duplicates.
        if (!inv.number.empty() && !other.number.empty() && inv.number == other.number)
            found.push_back({std::move(other), "même numéro"});
        else if (ttc != 0 && other.client_code == inv.client_code && other.total_ttc == ttc &&
                 other.inv_date == date)
            found.push_back({std::move(other), "même client, montant et date"});
    }
    return found;
}

double Invoices::proposed_tva_rate(std::optional<domain::Date> on) {
    return TaxTables(service_).tva_rate(on.value_or(service_.today())).to_double();
}

// The invoice must already be saved, since its id is read without a check. The list covers the
// references under which the customer's lines for this invoice are found; credit notes still
// without a number are left out.
std::vector<std::string> Invoices::references_of(const domain::Invoice& inv) {
    std::vector<std::string> refs{inv.number};
    for (const auto& note : store().credit_notes_of(*inv.id))
        if (!note.number.empty()) refs.push_back(note.number);
    return refs;
}

// ---------------------------------------------------------------------------
// Saving

domain::Invoice Invoices::save_in(domain::Invoice inv, bool keep_number) {
    // Expects the caller to hold the transaction and to have checked the right.
    data::InvoiceStore invoices = store();
    inv.client_code = domain::trim(inv.client_code);
    if (inv.client_code.empty()) throw ValueError("Choisissez un client.");
    if (!data::AccountStore(service_.db()).name(inv.client_code))
        throw ValueError(fmt::format("Compte client « {} » introuvable.", inv.client_code));
    const std::string central = service_.currency();
    inv.currency = domain::resolve_book_currency(inv.currency, central);
    // An invoice in the book's own currency gets a rate of 1.0 whatever the caller gave, so
    // `paid_total` and the payment code can skip conversion.
    if (inv.currency == central) {
        inv.rate = 1.0;
    } else {
        Currencies currencies(service_);
        // An unknown currency refuses here; no rate given: the stored one.
        const double stored = currencies.rate_for(inv.currency, true);
        inv.rate = inv.rate > 0 ? currencies.checked_rate(inv.currency, inv.rate) : stored;
    }
    inv.notes = std::string(domain::trim(inv.notes));
    // Existence is enough for a draft; whether the origin is issued and belongs to the same
    // customer is checked in `issue_in`.
    if (inv.origin_invoice_id && !invoices.exists(*inv.origin_invoice_id))
        throw ValueError(
            fmt::format("Facture d'origine n°{} introuvable.", *inv.origin_invoice_id));

    if (inv.id) {
        const auto stored = invoices.get(*inv.id);
        if (!stored) throw ValueError("Facture introuvable.");
        if (!stored->is_draft()) throw ValueError("Seuls les brouillons sont modifiables.");
        // The number and origin come from the stored draft, and the status and entry are reset, so
        // a caller cannot renumber an invoice or mark it issued by saving it.
        inv.number = stored->number;
        inv.status = InvoiceStatus::Draft;
        inv.entry_id.reset();
        inv.origin_invoice_id = stored->origin_invoice_id;
        invoices.update(inv);
        service_.audit("modification facture",
                       fmt::format("brouillon n°{} · {} · {}", *inv.id, inv.client_code,
                                   amount(inv.total_ttc())));
    } else {
        // The caller's number is dropped unless it comes from the queue; `issue_in` assigns one
        // when it finds none.
        if (!keep_number) inv.number.clear();
        inv.status = InvoiceStatus::Draft;
        inv.entry_id.reset();
        inv.id = invoices.insert(inv);
        service_.audit("création facture", fmt::format("brouillon n°{} · {} {} · {}", *inv.id,
                                                       domain::kind_code(inv.kind), inv.client_code,
                                                       amount(inv.total_ttc())));
    }
    return *invoices.get(*inv.id);
}

domain::Invoice Invoices::save_invoice(domain::Invoice inv) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    domain::Invoice saved = save_in(std::move(inv), false);
    tx.commit();
    return saved;
}

// Saves at once when this process holds the lock. Otherwise the draft is queued and no invoice is
// returned, because its id and number do not exist yet.
SubmitInvoiceResult Invoices::submit_invoice(const domain::Invoice& inv) {
    if (service_.holds_lock()) return {.queued = false, .invoice = save_invoice(inv)};
    // Changes to an existing draft are not queued: the queue form has no id, so replaying one
    // would create a second invoice.
    if (inv.id) throw ValueError("Seuls les brouillons sont modifiables.");
    // Tested here as well as in `save_in`, so that the user learns of a missing customer now and
    // not when the queue is replayed.
    if (domain::trim(inv.client_code).empty()) throw ValueError("Choisissez un client.");
    QueuedWrites(service_).queue_write(OP_SAVE_INVOICE, invoice_queue_form(inv));
    return {.queued = true, .invoice = std::nullopt};
}

// ---------------------------------------------------------------------------
// Issuing

domain::Invoice Invoices::issue_in(std::int64_t id) {
    data::InvoiceStore invoices = store();
    std::optional<domain::Invoice> inv = invoices.get(id);
    if (!inv) throw ValueError("Facture introuvable.");
    if (!inv->is_draft()) throw ValueError("Cette facture est déjà émise.");
    inv->validate();

    if (inv->kind == InvoiceKind::Avoir) {
        if (!inv->origin_invoice_id)
            throw ValueError("Un avoir doit se rapporter à une facture émise.");
        const auto origin = invoices.get(*inv->origin_invoice_id);
        if (!origin || origin->kind != InvoiceKind::Facture)
            throw ValueError("La facture d'origine de cet avoir est introuvable.");
        if (origin->is_draft()) throw ValueError("Un avoir doit se rapporter à une facture émise.");
        if (origin->client_code != inv->client_code)
            throw ValueError(fmt::format(
                "L'avoir ne porte pas sur le même client que la facture {}.", origin->number));
        // The limit applies to the credit notes taken together: on an invoice of 1000 with 700
        // already credited, a note of 300 passes, while one of 400 makes 1100 and is refused.
        const std::int64_t already = credited_total(*origin->id);
        const std::int64_t total = already + inv->total_ttc();
        if (total > origin->total_ttc())
            throw ValueError(fmt::format(
                "Cet avoir dépasse la facture {} : {} pour un TTC de {} {}{}", origin->number,
                amount(total), amount(origin->total_ttc()), origin->currency,
                already > 0 ? fmt::format(" (dont {} déjà avoirés).", amount(already))
                            : std::string(".")));
    }

    // A draft that came through the queue already has its number and keeps it. Otherwise the
    // sequence follows the year of the invoice date, not the day of issue.
    if (inv->number.empty()) inv->number = invoices.next_number(inv->kind, year_of(inv->inv_date));
    domain::JournalEntry entry = domain::sales_entry(*inv);
    // Posting comes first because `set_issued` stores the id of the entry; the audit row below
    // also shows the entry's number.
    const std::int64_t entry_id = service_.post(entry);
    invoices.set_issued(id, inv->number, entry_id);
    service_.audit("émission facture",
                   fmt::format("{} · {} · {} {} · écriture {}", inv->number, inv->client_code,
                               amount(inv->total_ttc()), inv->currency, entry.number));
    inv->status = InvoiceStatus::Issued;
    inv->entry_id = entry_id;
    return *inv;
}

domain::Invoice Invoices::issue_invoice(std::int64_t id) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    domain::Invoice issued = issue_in(id);
    tx.commit();
    return issued;
}

domain::Invoice Invoices::issue_new(domain::Invoice invoice) {
    service_.require(domain::Permission::Post);
    invoice.id.reset();
    // Saving and issuing share one transaction, so a refused issue leaves no draft behind, unlike
    // `create_avoir`.
    data::Transaction tx(service_.db());
    const domain::Invoice saved = save_in(std::move(invoice), false);
    domain::Invoice issued = issue_in(*saved.id);
    tx.commit();
    return issued;
}

// ---------------------------------------------------------------------------
// Payments

std::int64_t Invoices::pay_invoice(std::int64_t id, std::string_view treasury,
                                   std::optional<domain::Date> date,
                                   std::optional<std::int64_t> paid, std::string_view note) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::InvoiceStore invoices = store();
    const std::optional<domain::Invoice> inv = invoices.get(id);
    // Drafts, credit notes and invoices already marked paid are refused here.
    if (!inv || inv->status != InvoiceStatus::Issued || inv->kind != InvoiceKind::Facture)
        throw ValueError("Seule une facture émise peut être réglée.");
    const std::string account = domain::trim(treasury);
    data::TreasuryStore(service_.db()).require_treasury(account);
    const std::int64_t due = invoice_balance(id);
    if (due <= 0)
        throw ValueError(fmt::format(
            "La facture {} ne présente plus de reste à encaisser (avoirs et règlements déjà "
            "imputés).",
            inv->number));
    // Without an amount the whole remainder is paid. `due` and `sum` are both in the invoice's
    // currency; conversion comes later.
    const std::int64_t sum = paid.value_or(due);
    if (sum <= 0) throw ValueError("Le montant encaissé doit être positif.");
    if (sum > due)
        throw ValueError(
            fmt::format("Le règlement ({}) dépasse le reste dû sur la facture {} ({} {}).",
                        amount(sum), inv->number, amount(due), inv->currency));

    // The entry is posted in the book's currency: 100 at a rate of 2800 becomes 280000.
    std::int64_t converted = domain::convert_half_even(sum, inv->rate);
    const std::int64_t remaining = due - sum;
    const std::vector<std::string> refs = references_of(*inv);
    if (remaining == 0 && inv->rate != 1.0) {
        // The last payment closes the customer's account exactly, whatever the
        // roundings of the earlier conversions left on it.
        const std::int64_t net = invoices.net_debit(inv->client_code, refs);
        // The adjustment is limited to 5 minor units: a net debit of 33335 against a conversion of
        // 33333 posts 33335, while a gap of 6 keeps the conversion. The net has to be read before
        // this payment is posted, or it would already include it.
        if (net > 0 && std::llabs(net - converted) <= 5) converted = net;
    }
    std::string label = fmt::format("Règlement facture {}", inv->number);
    if (remaining > 0) label += " (acompte)";
    const std::string extra = domain::trim(note);
    if (!extra.empty()) label += " · " + extra;

    domain::JournalEntry entry;
    entry.entry_date = date.value_or(service_.today());
    entry.journal_code = "BQ";
    entry.description = label;
    // `paid_total` asks for settlements by customer and invoice number, so the entry must carry
    // this reference for the payment to reduce the balance.
    entry.reference = inv->number;
    entry.currency = inv->currency;
    entry.rate = inv->rate;
    entry.lines.emplace_back(account, label, converted, 0);
    entry.lines.emplace_back(inv->client_code, label, 0, converted);
    const std::int64_t entry_id = service_.post(entry);
    service_.audit("règlement facture", fmt::format("{} · {} {} · écriture {}", inv->number,
                                                    amount(sum), inv->currency, entry.number));

    // Matching waits for full payment and for the entry to be posted, since the payment's own line
    // must be among those matched. The lines of the credit notes take part through `refs`.
    if (remaining == 0) {
        const std::vector<data::CustomerLine> lines =
            invoices.unlettered_lines(inv->client_code, refs);
        if (lines.size() >= 2) {
            std::int64_t debit = 0;
            std::int64_t credit = 0;
            std::vector<std::int64_t> ids;
            for (const auto& line : lines) {
                debit += line.debit;
                credit += line.credit;
                ids.push_back(line.line_id);
            }
            // Lines that do not balance are left without a letter and noted in the audit log; the
            // payment itself is not refused.
            if (debit == credit) {
                data::TierStore tiers(service_.db());
                // The letter follows the highest one this customer already has, so the new group
                // does not mix with an earlier one.
                const std::string letter =
                    domain::next_letter(tiers.highest_letter(inv->client_code));
                tiers.set_letter(ids, letter);
                service_.audit("lettrage", fmt::format("{} {} : facture {}", inv->client_code,
                                                       letter, inv->number));
            } else {
                service_.audit("lettrage automatique échoué",
                               fmt::format("facture {} : lignes non équilibrées (débit {}, "
                                           "crédit {})",
                                           inv->number, amount(debit), amount(credit)));
            }
        }
        // Set whether or not the lines could be matched, because it depends on the remaining
        // balance alone. A further payment is then refused by the status test at the top.
        invoices.set_status(id, InvoiceStatus::Paid);
    }
    tx.commit();
    return entry_id;
}

// ---------------------------------------------------------------------------
// Credit notes and deletion

domain::Invoice Invoices::create_avoir(std::int64_t id) {
    service_.require(domain::Permission::Post);
    domain::Invoice note;
    {
        // The block ends this transaction before `issue_invoice` opens its own.
        data::Transaction tx(service_.db());
        const std::optional<domain::Invoice> inv = store().get(id);
        if (!inv) throw ValueError("Facture introuvable.");
        if (inv->kind == InvoiceKind::Avoir)
            throw ValueError("Un avoir se rapporte à une facture, pas à un autre avoir.");
        if (inv->is_draft())
            throw ValueError(
                "Cette facture n'est pas encore émise : modifiez-la plutôt que d'émettre un "
                "avoir.");
        if (inv->total_ttc() - credited_total(id) <= 0)
            throw ValueError(fmt::format("La facture {} est déjà entièrement avoirée ({} {}).",
                                         inv->number, amount(inv->total_ttc()), inv->currency));
        note.client_code = inv->client_code;
        note.inv_date = service_.today();
        note.due_date = note.inv_date;
        note.kind = InvoiceKind::Avoir;
        note.currency = inv->currency;
        // The invoice's rate is kept, not the current one, so that the credit is converted as the
        // invoice was.
        note.rate = inv->rate;
        note.notes = fmt::format("Avoir sur {}", inv->number);
        note.origin_invoice_id = id;
        // The lines are copied in full even when part was credited before. For an invoice of 1000
        // with 300 already credited, the note is drafted at 1000 and `issue_in` refuses it as too
        // large; the draft stays and can be reduced.
        for (const auto& line : inv->lines) {
            domain::InvoiceLine copy = line;
            // Cleared so that the copies are stored as lines of the note and do not point to those
            // of the invoice.
            copy.id.reset();
            copy.tva_nature = std::string(domain::TAXABLE);
            note.lines.push_back(std::move(copy));
        }
        note = save_in(std::move(note), false);
        tx.commit();
    }
    // Saved first: a refused issue leaves the credit note as a draft to correct.
    return issue_invoice(*note.id);
}

void Invoices::delete_invoice(std::int64_t id) {
    service_.require(domain::Permission::Delete);
    data::Transaction tx(service_.db());
    const std::optional<domain::Invoice> inv = store().get(id);
    // An unknown id is not an error: nothing is removed and no audit row is written.
    if (!inv) return;
    // An issued invoice has a number and a posted entry, so it is corrected by a credit note
    // instead. A draft has no entry, and removing it leaves the ledger as it was.
    if (!inv->is_draft())
        throw ValueError("Seules les factures en brouillon peuvent être supprimées.");
    store().remove(id);
    service_.audit("suppression facture", fmt::format("brouillon n°{} · {} · {}", id,
                                                      inv->client_code, amount(inv->total_ttc())));
    tx.commit();
}

}  // namespace ledrino::service
