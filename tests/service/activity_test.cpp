// The activity report of an open book and its exports, read back by a CSV
// reader and by pdftotext; the default year of a book with and without entries.
#include "service/activity.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "domain/errors.hpp"
#include "importers/csv_reader.hpp"
#include "service/documents.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the byte order mark and the \r\n line ends as written. A file that cannot be
// opened reads as an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ActivityService : public ::testing::Test, public testing::ServiceBook {
protected:
    // Amounts are in minor units, so 500050 is exported as 5000.50. The financial income of 2025
    // has no counterpart in 2024, which gives the report a group that starts from zero.
    void SetUp() override {
        open();
        post("2024-02-10", "VTE", "411", "701", 400000);
        post("2024-05-10", "ACH", "601", "401", 100000);
        post("2025-02-10", "VTE", "411", "701", 500050);
        post("2025-03-10", "ACH", "601", "401", 100000);
        post("2025-04-10", "BQ", "521", "771", 2500);
    }
    ActivityReports activity() { return ActivityReports(*service); }
};

TEST_F(ActivityService, DefaultYearIsTheLatestWithEntriesElseToday) {
    EXPECT_EQ(activity().activity_report().year, 2025);
    testing::ServiceBook empty;
    // The clock is set by hand, so the fallback year neither depends on the machine's date nor
    // coincides with the 2025 of the fixture's entries.
    empty.open().set_manual_clock(true, "2031-06-01T08:00:00");
    EXPECT_EQ(ActivityReports(*empty.service).activity_report().year, 2031);
}

TEST_F(ActivityService, CsvExportHasTheHeadlineThenTheGroups) {
    const fs::path file = dir.path() / "rapport_activite_2025.csv";
    activity().export_activity_csv(file, 2025);
    const std::string bytes = slurp(file);
    // An ASSERT, because the comparisons below cut off these three bytes before they look at the
    // text.
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // Percentages are rounded to whole numbers: 1025.50 over 4000.00 is 25.6 and prints as 26,
    // 1025.50 over 3000.00 is 34.2 and prints as 34. Growth from 0.00 is shown as 100.
    EXPECT_EQ(bytes.substr(3),
              "Rubrique,Exercice 2025,Exercice 2024,Variation,Variation %\r\n"
              "Chiffre d'affaires (70),5000.50,4000.00,1000.50,25\r\n"
              "Total produits (cl.7),5025.50,4000.00,1025.50,26\r\n"
              "Total charges (cl.6),1000.00,1000.00,0.00,0\r\n"
              "Résultat de l'exercice,4025.50,3000.00,1025.50,34\r\n"
              "\r\n"
              "— Détail par groupe —\r\n"
              "70 — Ventes,5000.50,4000.00,1000.50,25\r\n"
              "77 — Revenus financiers,25.00,0.00,25.00,100\r\n"
              "60 — Achats,1000.00,1000.00,0.00,0\r\n");
    auto rows = importers::parse_csv(bytes.substr(3), ',');
    EXPECT_EQ(rows.at(4).at(4), "34");
}

TEST_F(ActivityService, PdfExportReadsBackWithBothYears) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    const fs::path file = dir.path() / "activite.pdf";
    activity().export_activity_pdf(file, 2025);
    // The final "-" sends the text to standard output, where r.out picks it up, and -layout keeps
    // the columns side by side.
    const auto r =
        testing::run_program("/usr/bin/pdftotext", {"-layout", file.string(), "-"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text :
         {"Rapport d'activité", "Exercice 2025 vs 2024", "Rubrique", "Chiffre d'affaires (70)",
          "Résultat de l'exercice", "Détail par groupe", "77 — Revenus financiers", "34%", "100%"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    const auto info = testing::run_program("/usr/bin/pdfinfo", {file.string()}, dir.path());
    EXPECT_NE(info.out.find("Rapport d'activité"), std::string::npos) << info.out;
}

TEST_F(ActivityService, ExportsRefuseTheBooksOwnFilesAndLeaveThemWhole) {
    // The whole content is kept, so a file emptied before the refusal would show up as well as one
    // overwritten.
    const std::string before = slurp(service->config_path());
    EXPECT_THROW(activity().export_activity_csv(service->config_path(), 2025), domain::ValueError);
    EXPECT_EQ(slurp(service->config_path()), before);
}

}  // namespace
}  // namespace ledrino::service
