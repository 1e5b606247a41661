#pragma once
// The documents and exports of the open book: CSV files, the FEC, PDF pages,
// spreadsheet workbooks, the printable statements page and the integrity
// certificate. Each only reads the book and writes its file whole or not at
// all: the bytes go to a temporary file beside the target that replaces it in
// one rename, so a failure or a full disk leaves the previous file as it was.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/document_context.hpp"
#include "reports/period.hpp"

namespace ledrino::service {

class LedrinoService;

class DocumentService {
public:
    explicit DocumentService(LedrinoService& service) : service_(service) {}

    static bool pdf_available();
    static bool excel_available();

    // The identity, currency and dates every document shows.
    documents::DocumentContext context() const;
    // The country's word for the tax identifier ("NIF" by default).
    std::string tax_id_label() const;
    // The most recent year that has entries, else the current year.
    int default_year();
    // "{NIF}_FEC_{year}.txt" with the company's NIF, "FEC" when it is empty.
    std::string fec_file_name(int year) const;

    using Path = std::filesystem::path;

    Path export_balance_csv(const Path& path, std::optional<int> year);
    Path export_journal_csv(const Path& path, std::optional<int> year,
                            std::optional<std::string_view> journal_code = std::nullopt,
                            std::optional<int> month = std::nullopt);
    Path export_grand_livre_csv(std::string_view account_code, const Path& path,
                                std::optional<int> year);
    Path export_fec(const Path& path, std::optional<int> year);

    Path export_balance_pdf(const Path& path, std::optional<int> year);
    Path export_etats_pdf(const Path& path, std::optional<int> year);
    Path export_journal_pdf(const Path& path, std::optional<int> year);
    Path export_grand_livre_pdf(std::string_view account_code, const Path& path,
                                std::optional<int> year);

    Path export_balance_xlsx(const Path& path, std::optional<int> year,
                             const std::optional<reports::Scope>& prior = std::nullopt);
    Path export_etats_xlsx(const Path& path, std::optional<int> year,
                           const std::optional<reports::Scope>& previous = std::nullopt);
    Path export_grand_livre_xlsx(std::string_view account_code, const Path& path,
                                 std::optional<int> year);
    Path export_journal_xlsx(const Path& path, std::optional<int> year);

    Path export_etats_sysco_html(const Path& path, std::optional<int> year);

    // Refused ("L'exercice {year} n'est pas scellé.") for a year without a seal.
    Path export_integrity_certificate(int year, const Path& path);

    // Refuses a target that is one of the book's own files.
    void check_target(const Path& path) const;

private:
    // The account's name; ValueError for a code the chart lacks.
    std::string account_title(std::string_view code);

    LedrinoService& service_;
};

}  // namespace ledrino::service
