/*
 * Checks a file of journal entries against the open book and posts it whole or not at all. Preview
 * and import apply the same two tests to each entry: the posting checks, and a search for the same
 * piece already stored. The preview reports the findings entry by entry, while the import gathers
 * them as errors and writes only if there are none. Once the import has committed, a failure in
 * the follow-up work becomes a warning, because the entries are already in the book.
 */
#include "service/batch_import.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/entry_check_queries.hpp"
#include "data/posting_checks.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "importers/batch_reader.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace {

using domain::PostingIssueKind;

// The issue as the preview lists it.
std::string short_issue(const domain::PostingIssue& issue) {
    // There is no default case, so a compiler can warn when a new kind is left out; such a value
    // would reach the empty text after the switch.
    switch (issue.kind) {
        case PostingIssueKind::ClosedYear:
            return fmt::format("exercice {} clôturé", issue.value);
        case PostingIssueKind::UnknownJournal:
            return fmt::format("journal inconnu {}", issue.value);
        case PostingIssueKind::UnknownCurrency:
            return fmt::format("devise inconnue {}", issue.value);
        case PostingIssueKind::UnknownAccount:
            return fmt::format("compte inconnu {}", issue.value);
        case PostingIssueKind::InactiveAccount:
            return fmt::format("compte {} désactivé", issue.value);
        case PostingIssueKind::ReservedReference:
            return "référence réservée";
        case PostingIssueKind::UnknownCostCenter:
            return fmt::format("centre de coûts inconnu n°{}", issue.value);
        case PostingIssueKind::Unbalanced:
            return "déséquilibrée";
    }
    return {};
}

// The issue as the import reports it, naming the voucher.
std::string import_error(const std::string& reference, const domain::PostingIssue& issue) {
    // A reserved reference gets a longer sentence that says what it is reserved for; the other
    // kinds reuse the preview's wording, as in "Pièce « F12 » : compte inconnu 6011."
    if (issue.kind == PostingIssueKind::ReservedReference)
        return fmt::format(
            "Pièce « {} » : référence réservée (bilan initial, reprise de balance, réévaluation "
            "des devises) — choisissez-en une autre.",
            reference);
    return fmt::format("Pièce « {} » : {}.", reference, short_issue(issue));
}

// Stored entries that hold a batch entry's piece again: same journal,
// reference and date, and the same amounts line for line (in any order).
class StoredPieces {
public:
    explicit StoredPieces(data::Database& db) : queries_(db) {}

    // Returns the number of the first stored entry that matches, or its id when it has no number
    // yet. Accounts are not compared: the same amounts booked to other accounts still count as the
    // same piece.
    std::optional<std::string> find(const domain::JournalEntry& entry) {
        const auto wanted = amounts(domain::check_lines(entry));
        for (const auto& stored : queries_.same_piece(entry.journal_code, entry.reference,
                                                      domain::iso_date(entry.entry_date)))
            if (amounts(stored.lines) == wanted)
                return stored.number.empty() ? std::to_string(stored.id) : stored.number;
        return std::nullopt;
    }

private:
    // Sorting makes the comparison independent of line order while keeping repeats: (100,0),
    // (0,60), (0,40) and (0,40), (100,0), (0,60) both become (0,40), (0,60), (100,0).
    static std::vector<std::pair<std::int64_t, std::int64_t>> amounts(
        const std::vector<domain::CheckLine>& lines) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        out.reserve(lines.size());
        for (const auto& l : lines) out.emplace_back(l.debit, l.credit);
        std::sort(out.begin(), out.end());
        return out;
    }

    data::EntryCheckQueries queries_;
};

std::string already_line(const domain::JournalEntry& entry, const std::string& number) {
    return fmt::format("Pièce « {} » ({}) : {} (écriture {}).", entry.reference,
                       domain::iso_date(entry.entry_date), ALREADY_IN_BOOK, number);
}

}  // namespace

BatchPreview BatchImport::batch_preview(const std::filesystem::path& path) {
    const importers::BatchRead batch = importers::parse_batch(path);
    return preview(batch);
}

// The right is checked before the file is opened, and again in import, which can also be called
// directly with a batch already read.
BatchImportResult BatchImport::import_batch(const std::filesystem::path& path,
                                            const BatchProgress& progress, bool again) {
    service_.require(domain::Permission::Post);
    importers::BatchRead batch = importers::parse_batch(path);
    return import(batch, progress, again);
}

// Writes nothing and asks for no right. `ok` depends on parse errors and posting issues only; a
// piece already in the book is counted apart, because an import told to go `again` may still post
// it.
BatchPreview BatchImport::preview(const importers::BatchRead& batch) {
    BatchPreview out;
    out.parse_errors = batch.errors;
    out.entries.reserve(batch.entries.size());
    const std::string central = service_.repo().central_currency();
    // Holds one read transaction over the loop, so the entries are judged against the same state
    // of the book. Deferred mode takes no write lock for what is only a read.
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    const data::PostingChecks checks(service_.db());
    StoredPieces stored(service_.db());
    bool clean = batch.errors.empty();
    for (const auto& entry : batch.entries) {
        BatchEntryPreview p;
        p.reference = entry.reference;
        p.date = domain::iso_date(entry.entry_date);
        p.journal = entry.journal_code;
        p.debit = entry.total_debit();
        p.lines = entry.lines.size();
        for (const auto& issue : checks.issues(entry, central))
            p.issues.push_back(short_issue(issue));
        // Once false it stays false: a single faulty entry makes the whole batch not ok, yet the
        // loop goes on so that the user sees the others too.
        clean = clean && p.issues.empty();
        p.already_in_book = stored.find(entry);
        if (p.already_in_book) ++out.already_in_book;
        out.entries.push_back(std::move(p));
    }
    read.commit();
    out.ok = clean;
    return out;
}

// Gives the sentences that import would report as errors for pieces already stored, so a caller
// can ask the user before importing again.
std::vector<std::string> BatchImport::already_in_book(const importers::BatchRead& batch) {
    std::vector<std::string> out;
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    StoredPieces stored(service_.db());
    for (const auto& entry : batch.entries)
        if (const auto number = stored.find(entry)) out.push_back(already_line(entry, *number));
    read.commit();
    return out;
}

// Parse errors come first, then one line for each faulty entry with its issues joined by commas,
// as in "compte inconnu 6011, déséquilibrée". Import differs here: it reports one line per issue.
std::vector<std::string> BatchImport::problems(const importers::BatchRead& batch) {
    std::vector<std::string> out = batch.errors;
    const std::string central = service_.repo().central_currency();
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    const data::PostingChecks checks(service_.db());
    read.commit();
    for (const auto& entry : batch.entries) {
        const auto issues = checks.issues(entry, central);
        if (issues.empty()) continue;
        std::string line = fmt::format("Pièce « {} » ({}) : ", entry.reference,
                                       domain::iso_date(entry.entry_date));
        for (std::size_t i = 0; i < issues.size(); ++i)
            line += (i ? ", " : "") + short_issue(issues[i]);
        out.push_back(std::move(line));
    }
    return out;
}

// Everything wrong is collected before anything is refused, so one run shows the parse errors,
// posting issues and duplicates together. On a refusal `ok` stays false and `posted` keeps its
// initial value.
BatchImportResult BatchImport::import(importers::BatchRead& batch, const BatchProgress& progress,
                                      bool again) {
    service_.require(domain::Permission::Post);
    BatchImportResult result;
    result.entries = batch.entries.size();
    result.errors = batch.errors;

    data::Database& db = service_.db();
    data::Repository& repo = service_.repo();
    // The checks and the writes see the same book: nobody can close a year or
    // deactivate an account in between.
    data::Transaction tx(db);
    {
        // The block ends the life of the checks and their queries before the posting starts.
        const data::PostingChecks checks(db);
        const std::string central = repo.central_currency();
        for (const auto& entry : batch.entries)
            for (const auto& issue : checks.issues(entry, central))
                result.errors.push_back(import_error(entry.reference, issue));
        // `again` lifts only the duplicate check; parse errors and posting issues still refuse the
        // batch.
        if (!again) {
            StoredPieces stored(db);
            for (const auto& entry : batch.entries)
                if (const auto number = stored.find(entry))
                    result.errors.push_back(already_line(entry, *number));
        }
    }
    if (!result.errors.empty()) return result;  // rolled back: nothing was written

    const std::size_t total = batch.entries.size();
    std::function<void(std::size_t)> told;
    // Adds the total to the bare count given by the repository: the third of 40 entries is told as
    // (3, 40). Without a progress callback `told` stays empty. It refers to locals, so it must not
    // outlive this call.
    if (progress) told = [&](std::size_t done) { progress(done, total); };
    repo.post_batch(batch.entries, domain::Permission::Post, told);
    // An empty batch without errors succeeds with 0 posted and leaves no audit line. For the
    // others the audit comes before the commit, so an exception there still undoes the posting.
    if (total > 0) service_.audit("saisie par lot", fmt::format("{} écriture(s)", total));
    tx.commit();
    // Set only after the commit, so a result marked ok stands for entries that are really stored.
    result.ok = true;
    result.posted = total;
    // The book holds the batch from here on: nothing below may report the
    // import as failed, or a second run would import it twice.
    if (total > 0) {
        try {
            service_.mark_chain();
        } catch (const std::exception& failure) {
            // A file of ours says what happened in French; anything else
            // goes through the catalog.
            const std::string reason = dynamic_cast<const data::FileWriteError*>(&failure)
                                           ? std::string(failure.what())
                                           : resolve(failure).message;
            // The result stays ok with its posted count; the warning asks the user not to import
            // the file again, since its entries are already recorded.
            result.warnings.push_back(fmt::format(
                "les {} écriture(s) du lot sont enregistrées, mais les paramètres n'ont pas pu "
                "être mis à jour : {} Ne réimportez pas ce fichier.",
                total, reason));
        }
    }
    return result;
}

}  // namespace ledrino::service
