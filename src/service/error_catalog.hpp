#pragma once
// The error catalog: every failure, expected or not, becomes one stable code
// "LD-<AREA>-<NNN>" with a category, a severity, a headline for the user and a
// hint, so every front end shows the same coded dialog and support can sort
// reports by code. Failures keep their own French wording; the catalog
// recognises them by an ordered list of patterns. Classification never fails.
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/errors.hpp"

namespace ledrino::service {

// One catalog entry. The texts are static: an ErrorDef can be copied freely.
struct ErrorDef {
    std::string_view code;      // "LD-<AREA>-<NNN>"
    std::string_view category;  // the AREA key
    std::string_view severity;  // "error", "block", "warning" or "info"
    std::string_view message;   // French
    std::string_view hint;      // French, may be empty
};

inline constexpr std::string_view SEVERITY_ERROR = "error";
inline constexpr std::string_view SEVERITY_BLOCK = "block";
inline constexpr std::string_view SEVERITY_WARNING = "warning";
inline constexpr std::string_view SEVERITY_INFO = "info";

inline constexpr std::string_view UNEXPECTED_CODE = "LD-SYS-000";
inline constexpr std::string_view REFUSAL_CODE = "LD-RULE-000";

// Code -> entry, ordered by code. Not for use by other static initialisers.
extern const std::map<std::string_view, ErrorDef> CATALOG;

// AREA key -> French label.
extern const std::map<std::string_view, std::string_view> CATEGORIES;

// Every entry ordered by code (reference documentation).
std::vector<ErrorDef> all_codes();

// The entry of a code; nothing for a code outside the catalog.
const ErrorDef* find_error(std::string_view code);

// The code of the first recognition pattern that matches the text (searched
// anywhere, case-insensitively, accents and Greek letters included); nothing
// when none does. Invalid UTF-8 matches what it can and never fails.
std::optional<std::string_view> recognise(std::string_view text) noexcept;

// A failure that names its catalog code itself, bypassing recognition. The
// message is the one given, else the code's catalog message, else the code.
class LedrinoError : public domain::Error {
public:
    explicit LedrinoError(std::string code, const std::string& message = {});
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

// A classified failure.
struct Resolved {
    std::string_view code = UNEXPECTED_CODE;
    std::string message;  // the headline shown to the user
    std::string_view category = "SYS";
    std::string_view severity = SEVERITY_ERROR;
    std::string_view hint;
    // The failure's raw text, for the diagnostics log only (never the headline).
    std::string technical;

    // The category's label, or the key itself when unknown.
    std::string_view category_label() const;
    // The dialog body: the message; the hint after a blank line when there is
    // one; then, except for a plain business refusal, a blank line and
    // "Code : {code}".
    std::string ui_text() const;
    // "error" and "block" go to the diagnostics log and an error dialog.
    bool is_error() const { return severity == SEVERITY_ERROR || severity == SEVERITY_BLOCK; }
};

// Classifies a failure. Never throws: a failure that is not a std::exception,
// a null pointer or an internal fault all give LD-SYS-000.
Resolved resolve(const std::exception& failure) noexcept;
Resolved resolve(std::exception_ptr failure) noexcept;
// The failure being handled, inside a catch block.
Resolved resolve_current() noexcept;

// The text to show for a failure where its own text is shown (the command
// line): a failure of the database engine, whose text is technical English,
// gives its catalog sentence; any other failure its own text.
std::string user_message(const std::exception& failure) noexcept;

// A failure of the database engine itself (its text is technical English).
bool is_engine_failure(const std::exception& failure) noexcept;

// Called each time a write starts waiting for another process's turn on the
// book, so that a front end can say why nothing happens yet.
void set_book_busy_notice(std::function<void()> notice);

// Appends the failure's technical text to the diagnostics log
// `ledrino-errors.log` of the data folder, in the desktop's record layout:
// a blank line, "[local time] code (kind) user=?", then the text. Only into a
// folder that exists; a log that cannot be written is skipped, never reported.
void log_technical(const std::filesystem::path& data_dir, const Resolved& resolved,
                   std::string_view kind) noexcept;

}  // namespace ledrino::service
