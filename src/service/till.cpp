/*
 * Keeps the till's presets (label, tax rate, currency and posting lines) and turns a till sale or
 * refund into a journal entry plus a till row. An operation goes through resolve, which fills the
 * blanks from the preset and the book's settings, then post_resolved, which checks and writes it.
 * A process that does not hold the lock queues the resolved values instead, and replay_guichet
 * later feeds them through the same two steps. Creating a preset, or changing its accounting, asks
 * a signed-in user to confirm with a password. Preset writes share a transaction with their audit
 * row. The methods open their stores afresh over the service's one database.
 */
#include "service/till.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "data/account_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/till_store.hpp"
#include "data/user_store.hpp"
#include "domain/entry_checks.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/password_hash.hpp"
#include "domain/permission.hpp"
#include "domain/receipt.hpp"
#include "domain/text.hpp"
#include "domain/user.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/login_guard.hpp"
#include "service/outbox.hpp"
#include "service/queued_writes.hpp"
#include "service/service_clock.hpp"
#include "service/service_errors.hpp"

namespace ledrino::service {

namespace till = domain::till;
using domain::ValueError;

namespace {

constexpr std::string_view PRESET_NOT_FOUND = "Guichet introuvable.";
// Used only on replay, where the preset was found at queueing time, so its absence means it went
// away in between.
constexpr std::string_view PRESET_GONE =
    "Guichet introuvable (supprimé depuis la mise en file d'attente).";

// Turns a fraction into percent text with at most four decimals: 0.055 gives round(55000) / 1e4,
// shown as "5.5". Rounding before the division removes binary noise from the product.
std::string percent(double rate) {
    return fmt::format("{:g}", std::round(rate * 1e6) / 1e4);
}

// Audit wording of a set of lines. The share is printed as stored, without the scaling percent()
// applies to a tax rate.
std::string lines_text(const std::vector<till::PresetLine>& lines) {
    std::string out;
    for (const till::PresetLine& line : lines) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {} {:g} %", line.side, line.account, line.share);
    }
    return out;
}

void check_kind(std::string_view kind) {
    if (!till::is_kind(kind))
        throw ValueError(fmt::format("Type d'opération de guichet inconnu : {}", kind));
}

// Zero is refused as well as negatives, for refunds too: the kind of operation carries the
// direction, not the sign of the amount.
void check_amounts(std::int64_t amount, std::int64_t quantity) {
    if (amount <= 0) throw ValueError("Le montant doit être positif.");
    if (quantity <= 0) throw ValueError("La quantité doit être positive.");
}

}  // namespace

// An operation with its defaults already settled, so that posting and queueing work from the same
// values. The amount is in minor units of `currency`, and tva_rate is a fraction (0.16 for 16 %).
struct Till::Resolved {
    std::string kind;
    till::GuichetPreset preset;
    std::int64_t amount = 0;
    std::string currency;
    double rate = 1;
    std::int64_t quantity = 1;
    double tva_rate = 0;
    domain::Date date{};
    std::string customer;
};

// ---------------------------------------------------------------------------
// Presets

std::vector<till::GuichetPreset> Till::presets(bool active_only) {
    return data::TillStore(service_.db()).presets(active_only);
}

std::optional<till::GuichetPreset> Till::get_preset(std::int64_t id) {
    return data::TillStore(service_.db()).preset(id);
}

std::optional<till::GuichetPreset> Till::preset_by_key(std::string_view key) {
    return data::TillStore(service_.db()).preset_by_key(domain::trim(key));
}

// Missing and empty line lists are treated alike: both fall back to the default lines for the two
// accounts. Fields are trimmed first, so the checks, the account lookup and the stored form see
// the same text. The first account absent from the chart stops everything.
std::vector<till::PresetLine> Till::prepare_lines(
    const std::optional<std::vector<till::PresetLine>>& given, std::string_view revenue,
    std::string_view treasury) {
    std::vector<till::PresetLine> lines;
    if (given && !given->empty()) {
        for (const till::PresetLine& line : *given)
            lines.push_back({domain::trim(line.side), domain::trim(line.account), line.share,
                             domain::trim(line.label)});
    } else {
        lines = till::default_lines(domain::trim(revenue), domain::trim(treasury));
    }
    till::validate_lines(lines);
    data::AccountStore accounts(service_.db());
    for (const till::PresetLine& line : lines)
        if (!accounts.name(line.account))
            throw ValueError(
                fmt::format("Compte « {} » introuvable dans le plan comptable.", line.account));
    return lines;
}

// Returns the name of the confirming user, or an empty string when nobody is signed in, in which
// case no password is asked. Callers use the empty result to leave the confirmation out of the
// audit text. The confirmer may be someone other than the current user; a blank username means the
// current one.
std::string Till::confirm_change(std::string_view password, std::string_view username) {
    const auto& current = service_.current_user();
    if (!current) return {};
    const std::string name =
        domain::trim(username).empty() ? current->username : domain::trim(username);
    LoginGuard guard(service_.machine_dir(), service_.options().device_clock);
    // Checked before the password, so even a correct one is refused while the name is locked.
    // Minutes are rounded down but never shown below 1: 150 seconds gives 2, 45 seconds gives 1.
    if (const std::int64_t remaining = guard.login_lock_remaining(name); remaining > 0)
        throw domain::PermissionError(
            fmt::format("Compte « {} » verrouillé après trop d'essais : réessayez dans {} min.",
                        name, std::max<std::int64_t>(1, remaining / 60)));
    const std::optional<data::StoredUser> stored = data::UserStore(service_.db()).get_user(name);
    const bool matches =
        stored && !password.empty() && domain::verify_password(password, stored->password_hash);
    if (!matches) {
        // The result is ignored; the call makes an unknown name cost a hash verification too,
        // instead of answering at once.
        if (!stored) domain::verify_password(password, domain::UNMATCHABLE_PASSWORD_HASH);
        const LoginFailure failure = guard.note_login_failure(name);
        throw domain::PermissionError(
            std::string("Confirmation refusée : identifiant ou mot de passe incorrect") +
            (failure.locked ? fmt::format(" — compte verrouillé pour {} min.", LOCKOUT_MINUTES)
                            : fmt::format(" ({} essai(s) restant(s)).", failure.attempts_left)));
    }
    // The right is looked at only once the password matches, so a valid user without it is refused
    // without a failure being noted, and the earlier failures are not cleared either.
    if (!stored->user.active || !stored->user.can(domain::Permission::GuichetConfig))
        throw domain::PermissionError(fmt::format(
            "« {} » ne peut pas confirmer : seul un comptable ou un administrateur valide les "
            "comptes d'un guichet.",
            name));
    guard.clear_login_failures(name);
    return name;
}

// The new preset is stored inactive whatever input.active says; set_preset_active has to be called
// before post_resolved accepts operations on it.
till::GuichetPreset Till::create_preset(const PresetInput& input) {
    service_.require(domain::Permission::GuichetConfig);
    const std::string key = domain::trim(input.key);
    if (key.empty()) throw ValueError("La clé du guichet est obligatoire.");
    const std::vector<till::PresetLine> lines =
        prepare_lines(input.lines, input.revenue_account, input.treasury_account);
    const auto [revenue, treasury] = till::main_accounts(lines);
    const double rate = input.tva_rate.value_or(0);
    till::validate_preset(input.label, input.unit_label, revenue, treasury, rate);
    // Asked after the input checks, so a password is not requested for lines that would be
    // refused, and before the transaction opens.
    const std::string confirmer = confirm_change(input.password, input.confirm_user);

    till::GuichetPreset p;
    p.key = key;
    p.label = domain::trim(input.label);
    p.unit_label = domain::trim(input.unit_label);
    p.revenue_account = revenue;
    p.treasury_account = treasury;
    p.tva_rate = rate;
    p.currency = domain::trim(input.currency).empty()
                     ? service_.currency()
                     : domain::upper_ascii(domain::trim(input.currency));
    p.active = false;
    p.created_by = service_.repo().author().value_or("");
    // Plain lines are stored as an empty string, and update_preset relies on this: a non-blank
    // lines_json is what tells it there are custom lines to preserve.
    p.lines_json = till::is_plain(lines) ? std::string() : till::lines_to_json(lines);

    data::Transaction tx(service_.db());
    data::TillStore store(service_.db());
    // Looked up inside the transaction that inserts, so the check and the insert belong to the
    // same unit of work.
    if (store.preset_by_key(key))
        throw ValueError(fmt::format("Un guichet « {} » existe déjà.", key));
    p.id = store.insert_preset(p);
    std::string detail = fmt::format("{} — {} — {} — TVA {} %", p.key, p.label, lines_text(lines),
                                     percent(p.tva_rate));
    if (!confirmer.empty()) detail += fmt::format(" — confirmé par {}", confirmer);
    service_.audit("guichet créé", detail);
    tx.commit();
    return p;
}

// The key cannot be changed here: input.key is not read. A blank currency, blank accounts or an
// absent tax rate keep the stored value, whereas label and unit label are replaced by what is
// given.
till::GuichetPreset Till::update_preset(std::int64_t id, const PresetInput& input) {
    service_.require(domain::Permission::GuichetConfig);
    data::TillStore store(service_.db());
    std::optional<till::GuichetPreset> stored = store.preset(id);
    if (!stored) throw ValueError(std::string(PRESET_NOT_FOUND));
    const std::vector<till::PresetLine> before = stored->lines();
    const std::string revenue_in = domain::trim(input.revenue_account);
    const std::string treasury_in = domain::trim(input.treasury_account);
    std::vector<till::PresetLine> lines;
    // Custom lines survive an edit that says nothing about them, such as a new label. Without
    // this, an input with no lines would go to prepare_lines and be reduced to the default lines.
    // Naming a different revenue or treasury account does ask for that rebuild.
    const bool keep_stored = (!input.lines || input.lines->empty()) &&
                             !domain::trim(stored->lines_json).empty() &&
                             (revenue_in.empty() || revenue_in == stored->revenue_account) &&
                             (treasury_in.empty() || treasury_in == stored->treasury_account);
    if (keep_stored) {
        lines = before;
        // Kept lines are validated again, but their accounts are not looked up in the chart as
        // prepare_lines would do.
        till::validate_lines(lines);
    } else {
        lines =
            prepare_lines(input.lines, revenue_in.empty() ? stored->revenue_account : revenue_in,
                          treasury_in.empty() ? stored->treasury_account : treasury_in);
    }
    const auto [revenue, treasury] = till::main_accounts(lines);
    const double rate = input.tva_rate.value_or(stored->tva_rate);
    till::validate_preset(input.label, input.unit_label, revenue, treasury, rate);
    std::string confirmer;
    // Only a change to the lines or the tax rate calls for a password; relabelling or a new
    // currency does not.
    const bool changed = till::accounting_changed(before, stored->tva_rate, lines, rate);
    if (changed) confirmer = confirm_change(input.password, input.confirm_user);

    data::Transaction tx(service_.db());
    till::GuichetPreset p = *stored;
    p.label = domain::trim(input.label);
    p.unit_label = domain::trim(input.unit_label);
    p.revenue_account = revenue;
    p.treasury_account = treasury;
    p.tva_rate = rate;
    if (!domain::trim(input.currency).empty())
        p.currency = domain::upper_ascii(domain::trim(input.currency));
    p.lines_json = till::is_plain(lines) ? std::string() : till::lines_to_json(lines);
    store.update_preset(p);
    std::string detail = fmt::format("{} — {}", p.key, p.label);
    // The same zero rate on both sides leaves only the lines to compare, so a change of tax rate
    // alone does not add an accounts part to the audit text.
    if (till::accounting_changed(before, 0, lines, 0))
        detail += fmt::format(" — comptes : {} → {}", lines_text(before), lines_text(lines));
    if (std::abs(stored->tva_rate - rate) > 1e-9)
        detail += fmt::format(" — TVA {} → {} %", percent(stored->tva_rate), percent(rate));
    if (!confirmer.empty()) detail += fmt::format(" — confirmé par {}", confirmer);
    service_.audit("guichet modifié", detail);
    // Must follow update_preset: set_preset_active reads the preset again and its result replaces
    // p, so the new fields have to be written by then. It also opens its own transaction inside
    // this one and adds a second audit row.
    if (input.active && *input.active != p.active) p = set_preset_active(id, *input.active);
    tx.commit();
    return p;
}

// Needs the configuration right but no password confirmation. An unknown id is refused before
// anything is written.
till::GuichetPreset Till::set_preset_active(std::int64_t id, bool active) {
    service_.require(domain::Permission::GuichetConfig);
    data::Transaction tx(service_.db());
    data::TillStore store(service_.db());
    std::optional<till::GuichetPreset> p = store.preset(id);
    if (!p) throw ValueError(std::string(PRESET_NOT_FOUND));
    const auto& user = service_.current_user();
    const std::string by = user ? user->username : "(local)";
    store.set_active(id, active, by);
    service_.audit(active ? "guichet activé" : "guichet désactivé", p->key);
    tx.commit();
    // The copy was read before the write, so the returned preset is brought up to date by hand.
    p->active = active;
    if (active) p->activated_by = by;
    return *p;
}

// ---------------------------------------------------------------------------
// Operations

Till::Resolved Till::resolve(std::string_view kind, const TillInput& input, bool replay) {
    // Only fills in values; kind, amounts, tax rate and the preset's active state are left for the
    // callers to check. `replay` changes nothing but the message for a missing preset.
    Resolved r;
    r.kind = std::string(kind);
    data::TillStore store(service_.db());
    std::optional<till::GuichetPreset> preset = store.preset(input.preset_id);
    if (!preset) throw ValueError(std::string(replay ? PRESET_GONE : PRESET_NOT_FOUND));
    r.preset = std::move(*preset);
    const std::string central = service_.currency();
    const std::string given = domain::upper_ascii(domain::trim(input.currency));
    // The currency given wins, then the preset's, then the book's. The book currency takes rate 1
    // without a lookup.
    r.currency = !given.empty() ? given : !r.preset.currency.empty() ? r.preset.currency : central;
    r.rate = r.currency == central ? 1.0 : Currencies(service_).rate_for(r.currency, true);
    // Only an absent rate falls back to the preset's; an explicit 0 stays 0.
    r.tva_rate = input.tva_rate.value_or(r.preset.tva_rate);
    r.date = input.date.value_or(service_.today());
    r.customer = domain::trim(input.customer);
    r.amount = input.amount_minor;
    r.quantity = input.quantity;
    return r;
}

// Checks again what submit may have checked already, because a queued operation arrives here later
// and the preset may have been switched off meanwhile.
till::GuichetOperation Till::post_resolved(const Resolved& r) {
    check_kind(r.kind);
    if (!r.preset.active) throw ValueError(std::string(till::INACTIVE_TILL));
    check_amounts(r.amount, r.quantity);
    till::validate_tva_rate(r.tva_rate);

    // The amount is the total including tax, not a unit price: quantity never multiplies it and
    // only reaches the label and the till row. It is converted before being split, so net and tax
    // add up in the book currency.
    const std::int64_t converted = domain::convert_half_even(r.amount, r.rate);
    const domain::TtcSplit central = domain::split_ttc(converted, r.tva_rate);
    const std::string label =
        till::operation_label(r.preset.label, r.quantity, r.preset.unit_label, r.customer);
    const std::vector<till::PresetLine> lines = r.preset.lines();

    domain::JournalEntry entry;
    entry.entry_date = r.date;
    entry.journal_code = std::string(till::journal_for(lines));
    entry.description = label;
    entry.currency = r.currency;
    entry.rate = domain::entry_rate(r.currency, service_.currency(), r.rate);
    // The lines are in book currency. The total is rebuilt as net plus tax, so it agrees with its
    // two parts: 11600 at 0.16 splits into 10000 and 1600.
    entry.lines = till::build_posting_lines(r.kind, lines, central.ht + central.tva, central.ht,
                                            central.tva, label);

    till::GuichetOperation op;
    op.op_date = r.date;
    op.preset_id = *r.preset.id;
    op.preset_label = r.preset.label;
    op.kind = r.kind;
    op.quantity = r.quantity;
    op.amount_minor = r.amount;
    // Split from the original amount, so the till row keeps its tax in the operation's currency
    // while the entry holds it in the book's.
    op.tva_minor = domain::split_ttc(r.amount, r.tva_rate).tva;
    op.currency = r.currency;
    op.rate = r.rate;
    op.customer = r.customer;

    // The entry and the till's row together, or neither.
    data::Transaction tx(service_.db());
    data::TillStore store(service_.db());
    op.tier_code = store.client_code_for_name(r.customer);
    // The order matters: the number becomes the entry's reference before posting, and the posted
    // entry's id goes into the till row before insertion. The year is that of the operation's
    // date, so a back-dated operation is numbered in its own year.
    op.number = store.next_number(static_cast<int>(r.date.year()));
    entry.reference = op.number;
    op.entry_id = service_.repo().post(entry, domain::Permission::Guichet);
    op.created_by = service_.repo().author().value_or("");
    op.id = store.insert_operation(op);
    tx.commit();
    // Reached only after the commit; a posting that throws is never marked.
    service_.mark_chain();
    return op;
}

till::GuichetOperation Till::post_operation(std::string_view kind, const TillInput& input) {
    service_.require(domain::Permission::Guichet);
    return post_resolved(resolve(kind, input, false));
}

till::GuichetOperation Till::sale(const TillInput& input) {
    return post_operation(till::VENTE, input);
}

till::GuichetOperation Till::refund(const TillInput& input) {
    return post_operation(till::RETOUR, input);
}

// Posts at once when this process holds the lock; otherwise checks what it can now, so that
// mistakes show up before queueing, and returns no operation. Whether the preset is active is
// judged at replay.
TillSubmitResult Till::submit(std::string_view kind, const TillInput& input) {
    if (service_.holds_lock()) return {false, post_operation(kind, input)};
    service_.require_role(domain::Permission::Guichet);
    check_kind(kind);
    const Resolved r = resolve(kind, input, false);
    check_amounts(input.amount_minor, input.quantity);
    till::validate_tva_rate(r.tva_rate);
    // The resolved values are queued, not the raw input, so currency, rate, tax rate and date stay
    // those of the moment of entry even if the preset or the day changes before the replay.
    nlohmann::ordered_json data = {
        {"kind", r.kind},           {"preset_id", *r.preset.id},
        {"amount_minor", r.amount}, {"currency", r.currency},
        {"rate", r.rate},           {"quantity", r.quantity},
        {"tva_rate", r.tva_rate},   {"op_date", domain::iso_date(r.date)},
        {"customer", r.customer}};
    QueuedWrites(service_).queue_write(OP_GUICHET, data);
    return {true, std::nullopt};
}

// Rebuilds the input from the queued data and posts it with the same checks as a direct operation.
// A missing or wrongly typed field takes its fallback: an absent amount becomes 0, which
// check_amounts then refuses.
std::string replay_guichet(LedrinoService& service, const nlohmann::ordered_json& data) {
    const auto number = [&](const char* key, auto fallback) {
        const auto it = data.find(key);
        using T = decltype(fallback);
        return it != data.end() && it->is_number() ? it->get<T>() : fallback;
    };
    const auto text = [&](const char* key) {
        const auto it = data.find(key);
        return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Till till_service(service);
    service.require(domain::Permission::Guichet);
    TillInput input;
    input.preset_id = number("preset_id", std::int64_t{0});
    input.amount_minor = number("amount_minor", std::int64_t{0});
    input.currency = text("currency");
    input.quantity = number("quantity", std::int64_t{1});
    input.tva_rate = number("tva_rate", 0.0);
    input.date = domain::parse_iso_date(text("op_date"));
    // The date has no fallback: left empty, resolve would silently book the operation on the day
    // of the replay.
    if (!input.date) throw ValueError("Date de l'opération de guichet illisible.");
    input.customer = text("customer");
    Till::Resolved r = till_service.resolve(text("kind"), input, true);
    // The rate of the moment it was queued.
    r.rate = number("rate", r.rate);
    const till::GuichetOperation op = till_service.post_resolved(r);
    return fmt::format("guichet {} (écriture {})", op.number, op.entry_id.value_or(0));
}

// ---------------------------------------------------------------------------
// Lists

std::vector<std::string> Till::customers(std::size_t limit) {
    data::TillStore store(service_.db());
    return till::rank_customers(store.customer_groups(), store.client_names(), limit);
}

// A blank search returns nothing instead of matching every customer.
std::vector<std::string> Till::customers_containing(std::string_view part, std::size_t limit) {
    const std::string wanted = domain::trim(part);
    if (wanted.empty()) return {};
    data::TillStore store(service_.db());
    return till::rank_customers(store.customer_groups_containing(wanted),
                                store.client_names_containing(wanted), limit);
}

std::vector<till::GuichetOperation> Till::operations(std::size_t limit) {
    return data::TillStore(service_.db()).operations(limit);
}

// Tries the operation number first, so an all-digit text that is also a number finds that
// operation before it is read as an id.
std::optional<till::GuichetOperation> Till::find_operation(std::string_view number_or_id) {
    data::TillStore store(service_.db());
    const std::string wanted = domain::trim(number_or_id);
    if (auto op = store.operation_by_number(wanted)) return op;
    // At most 17 digits are accepted, which always fits a 64-bit integer, so stoll cannot throw
    // for overflow.
    if (!wanted.empty() &&
        std::ranges::all_of(wanted, [](char c) { return c >= '0' && c <= '9'; }) &&
        wanted.size() < 18)
        return store.operation(std::stoll(wanted));
    return std::nullopt;
}

std::string Till::client_code_for_name(std::string_view name) {
    return data::TillStore(service_.db()).client_code_for_name(name);
}

// Gathers the till row, its entry, operator and clock details for display. Only a missing
// operation is an error; a preset, entry or user that can no longer be found leaves its fields at
// their defaults or a substitute.
TillOperationDetail Till::operation_detail(std::int64_t id) {
    service_.require_role(domain::Permission::GuichetConfig);
    data::TillStore store(service_.db());
    std::optional<till::GuichetOperation> op = store.operation(id);
    if (!op) throw ValueError("Opération de guichet introuvable.");
    TillOperationDetail d;
    d.operation = *op;
    if (const auto preset = store.preset(op->preset_id)) d.preset_key = preset->key;
    d.recorded_utc = op->created_at;
    if (op->entry_id) {
        if (const auto record = service_.repo().entry_record(*op->entry_id)) {
            d.entry_id = record->id;
            d.entry_date = record->date;
            d.journal = record->journal;
            d.description = record->description;
            d.reference = record->reference;
            d.entry_created_by = record->created_by;
            for (const auto& line : record->lines)
                d.lines.push_back({line.account, line.name, line.label, line.debit, line.credit});
        }
        if (const auto detail = service_.repo().entry_detail(*op->entry_id))
            d.entry_created_at = detail->created_at;
    }
    d.operator_username = op->created_by;
    if (const auto user = data::UserStore(service_.db()).get_user(op->created_by)) {
        d.operator_display_name =
            user->user.display_name.empty() ? user->user.username : user->user.display_name;
        d.operator_role = user->user.role_label();
    } else {
        // With no matching account, the name recorded on the operation is shown, or a dash when
        // none was recorded; the role stays unset.
        d.operator_display_name = op->created_by.empty() ? "—" : op->created_by;
    }
    const ClockSettings settings = clock_settings(service_.config());
    d.timezone = domain::trim(settings.timezone).empty() ? "heure locale du poste"
                                                         : domain::trim(settings.timezone);
    if (const auto local = book_time_of_utc(op->created_at, settings)) {
        DateTime plain = *local;
        // The offset is dropped from the copy so that the local time is formatted without it; it
        // is given separately below.
        plain.utc_offset.reset();
        d.local_time = plain.iso();
        if (local->utc_offset) {
            const auto minutes = local->utc_offset->count();
            // The sign is written apart and the digits come from the absolute value, since a
            // negative remainder would bring its own minus: -210 minutes gives "-0330", 330 gives
            // "+0530".
            const auto a = std::abs(minutes);
            d.utc_offset = fmt::format("{}{:02}{:02}", minutes < 0 ? '-' : '+', a / 60, a % 60);
        }
    }
    d.location = service_.company();
    return d;
}

}  // namespace ledrino::service
