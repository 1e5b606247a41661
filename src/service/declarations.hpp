#pragma once
// The book's tax returns and their filing register: a return built from the
// book (VAT, profit tax, payroll tax, social contributions, the yearly
// statements), written as one rendering or as the sealed filing package,
// filed offline (the package is the deposit) or, when an administrator has
// switched it on, online. The register row is written only once the package
// exists, and a filing only once a receipt was obtained.
//
// The online endpoint and its token are kept together in the computer's
// secret store: the token is sent only to the endpoint it was saved for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/declaration_store.hpp"
#include "documents/declaration_package.hpp"
#include "domain/declaration.hpp"
#include "service/declaration_filing.hpp"

namespace ledrino::service {

class LedrinoService;

struct FilingResult {
    documents::PackageSummary package;
    Receipt receipt;
};

// What the settings screen shows of the online filing (never the token).
struct OnlineFilingSettings {
    bool online = false;
    std::string endpoint;
    bool token_saved = false;  // a token is kept for this endpoint
};

class Declarations {
public:
    explicit Declarations(LedrinoService& service, FilingTransport transport = {})
        : service_(service), transport_(std::move(transport)) {}

    // The return of `kind` (any case) for the year, and the month for a
    // monthly kind. ValueError for an unknown kind or a missing month.
    domain::declaration::Declaration declaration(std::string_view kind, int year,
                                                 std::optional<int> month = std::nullopt);

    // One rendering: "pdf", "xml" or "json" (any case). Gives the path.
    std::filesystem::path export_declaration(const domain::declaration::Declaration& decl,
                                             const std::filesystem::path& path,
                                             std::string_view fmt);

    // Right `close`: the package in `out_dir`, the return recorded as generated.
    documents::PackageSummary declaration_package(const domain::declaration::Declaration& decl,
                                                  const std::filesystem::path& out_dir);

    // Right `close`: the package, filed online when switched on and configured,
    // else offline; recorded as filed once the receipt is in hand. A failed
    // online filing leaves the register as it was (the package stays).
    FilingResult submit_declaration(const domain::declaration::Declaration& decl,
                                    const std::filesystem::path& out_dir);

    // Right `close`: a filing made outside the program.
    std::int64_t record_filing(std::string_view kind, std::string_view period,
                               std::int64_t amount_due, std::string_view reference,
                               std::string_view channel = "offline",
                               std::string_view content_hash = {});

    // One kind (any case) or all when empty: newest period first, then kind,
    // then newest row.
    std::vector<data::DeclarationRow> declarations_register(std::string_view kind = {});

    // ---- online filing settings ----
    OnlineFilingSettings online_filing();
    // Right `config`. `token` absent keeps the saved one when the endpoint is
    // unchanged; a token is never kept for another endpoint than its own.
    // ValueError for an endpoint that is not https:// while switched on.
    void set_online_filing(bool online, std::string_view endpoint,
                           std::optional<std::string_view> token);

    documents::PackageContext package_context();

private:
    LedrinoService& service_;
    FilingTransport transport_;
};

}  // namespace ledrino::service
