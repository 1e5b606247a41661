#pragma once
// A tax return as files: its canonical content and SHA-256 fingerprint, the XML
// and JSON renderings, the manifest, the PDF form, and the filing package that
// holds them all in one folder "teledeclaration_{kind}_{period}".
//
// The fingerprint covers the figures, the taxpayer and the currency, never a
// date or the program's version: the same return always gives the same one.
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "documents/csv_writer.hpp"
#include "domain/declaration.hpp"

namespace ledrino::documents {

struct PackageContext {
    std::string currency = "CDF";
    std::string version;       // the program's version
    std::string generated_at;  // local date-time, ISO to the second
};

// The canonical content, keys in their documented order.
nlohmann::ordered_json content(const domain::declaration::Declaration& decl,
                               const std::string& currency);
// Lowercase hexadecimal SHA-256 of the content written with its keys sorted at
// every level, ", " and ": " as separators and non-ASCII characters as
// themselves (UTF-8).
std::string content_hash(const domain::declaration::Declaration& decl, const std::string& currency);
// That serialisation, for checks by other tools.
std::string canonical_text(const nlohmann::ordered_json& value);

std::string to_json(const domain::declaration::Declaration& decl, const PackageContext& ctx);
std::string to_xml(const domain::declaration::Declaration& decl, const PackageContext& ctx);
void write_pdf(const domain::declaration::Declaration& decl, const PackageContext& ctx,
               const ByteSink& sink);

struct PackageSummary {
    std::filesystem::path dir;
    std::string hash;
    std::map<std::string, std::string> files;  // "xml", "json", "pdf" -> file name
    std::string manifest;                      // its file name
};

// Creates the folder (and its parents; an existing one is reused and its files
// replaced) inside `out_dir` and writes the XML, the JSON, the PDF when PDF
// documents can be written, and the manifest. Each file is written whole or
// not at all.
PackageSummary write_package(const domain::declaration::Declaration& decl,
                             const std::filesystem::path& out_dir, const PackageContext& ctx);

// "{kind}_{period}".
std::string package_base(const domain::declaration::Declaration& decl);

}  // namespace ledrino::documents
