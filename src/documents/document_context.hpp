#pragma once
// What every document says about who wrote it: the company's identity, the
// book's currency, the program's version and the day it was made.
#include <string>
#include <vector>

namespace ledrino::documents {

// The program's version, as the documents name it ("Ledrino 2.1").
inline constexpr const char* PROGRAM_VERSION = "2.1";

struct CompanyIdentity {
    std::string name;
    std::string nif;
    std::string rccm;
    std::string idnat;
    std::string address;
    std::string phone;
    std::string email;
    std::string tax_id_label = "NIF";  // the country's word for the tax identifier
    std::string country_label;         // empty when the profile has none
};

struct DocumentContext {
    CompanyIdentity company;
    std::string currency = "CDF";  // the book's central currency
    std::string version = PROGRAM_VERSION;
    std::string today;  // AAAA-MM-JJ
    std::string now;    // AAAA-MM-JJ HH:MM, when a document shows the time

    std::string author() const { return "Ledrino " + version; }
    std::string generated_line() const { return "Généré par " + author() + " · " + today; }
};

// "Exercice 2025" / "Exercice tous" as the report subtitles say it.
inline std::string exercice_label(const std::string& year_or_empty) {
    return "Exercice " + (year_or_empty.empty() ? std::string("tous") : year_or_empty);
}

}  // namespace ledrino::documents
