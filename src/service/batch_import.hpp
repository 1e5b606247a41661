#pragma once
// Batch import of entries (saisie par lot): a CSV file of entry lines is read,
// every problem is listed without writing anything, then all its entries are
// posted in one transaction, or none.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::importers {
struct BatchRead;
}

namespace ledrino::service {

class LedrinoService;

struct BatchEntryPreview {
    std::string reference;
    std::string date;  // AAAA-MM-JJ
    std::string journal;
    std::int64_t debit = 0;  // total, minor units
    std::size_t lines = 0;
    // "exercice 2024 clôturé", "journal inconnu XX", "devise inconnue USD",
    // "compte inconnu 999", "compte 601 désactivé", "référence réservée", "déséquilibrée".
    std::vector<std::string> issues;
    // The number (else the id) of a stored entry with the same journal,
    // reference, date and amounts: the piece was imported before. Not an
    // issue: the user may import it again knowingly.
    std::optional<std::string> already_in_book;
};

struct BatchPreview {
    std::vector<BatchEntryPreview> entries;
    std::vector<std::string> parse_errors;
    bool ok = false;                  // no parse error and no issue
    std::size_t already_in_book = 0;  // entries whose piece the book already holds
};

// The sentence a list shows for an entry already in the book.
inline constexpr std::string_view ALREADY_IN_BOOK = "déjà présente dans le livre";

struct BatchImportResult {
    bool ok = false;
    std::size_t posted = 0;
    std::size_t entries = 0;          // entries read from the file
    std::vector<std::string> errors;  // parse errors, then "Pièce « … » : …."
    // Work after the commit that failed: the entries are in the book all the
    // same (ok stays true), and importing the file again would double them.
    std::vector<std::string> warnings;
};

// Told how many of the batch's entries are written so far.
using BatchProgress = std::function<void(std::size_t done, std::size_t total)>;

class BatchImport {
public:
    explicit BatchImport(LedrinoService& service) : service_(service) {}

    // Reads the file and checks every entry against the book; writes nothing.
    BatchPreview batch_preview(const std::filesystem::path& path);
    // Requires Post. Reads the file; any parse error or refused entry, or an
    // entry already in the book unless `again` is given: ok false and nothing
    // written. Otherwise every entry is posted and the audit
    // row written in one transaction; a failure while writing undoes it all
    // and propagates. Once committed the import has succeeded: a failure of
    // the bookkeeping that follows (the settings file) is only a warning.
    BatchImportResult import_batch(const std::filesystem::path& path,
                                   const BatchProgress& progress = {}, bool again = false);

    // The same over a batch already read (the command line reads it once).
    BatchPreview preview(const importers::BatchRead& batch);
    // The problems as a list shows them: the parse errors, then one line per
    // refused entry, "Pièce « {reference} » ({date}) : {issue}, {issue}".
    // Empty when the batch can be imported.
    std::vector<std::string> problems(const importers::BatchRead& batch);
    // One line per entry whose piece the book already holds:
    // "Pièce « {reference} » ({date}) : déjà présente dans le livre (écriture {number})."
    std::vector<std::string> already_in_book(const importers::BatchRead& batch);
    BatchImportResult import(importers::BatchRead& batch, const BatchProgress& progress = {},
                             bool again = false);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
