/*
 * Checks how the batch reader turns a CSV file of accounting rows into balanced entries, grouping
 * rows by piece and date, and what it says about the input it refuses. parse_batch_text works on
 * text and carries the row rules; parse_batch takes a path and adds reading the file and its
 * encoding. Trouble shows at three levels: a bad row is skipped with its number, an unbalanced
 * voucher is left out, and a bad header or mixed encoding leaves no entries at all. Errors and
 * entries can both be filled by one read, so many tests check the two together.
 */
#include "importers/batch_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "domain/errors.hpp"
#include "support/program_runner.hpp"

namespace ledrino::importers {
namespace {

using namespace std::string_literals;

// Rows built on this header follow its column order; an unused debit or credit cell stays empty,
// hence the trailing or doubled commas.
const std::string HEADER = "date,journal,piece,libelle,compte,debit,credit\n";

TEST(ParseBatch, GroupsRowsByPieceAndDateInOrderOfFirstAppearance) {
    // Rows of F1 and V1 alternate, so the lines of a voucher cannot be gathered by looking at
    // neighbours alone. F1 on 1 February starts a new entry because the date is part of the key.
    const auto read = parse_batch_text(HEADER +
                                       "2025-01-05,ACH,F1,Achat papier,601,100,\n"
                                       "2025-01-06,VTE,V1,Vente,411,50,\n"
                                       "2025-01-05,ACH,F1,,401,,100\n"
                                       "2025-01-06,VTE,V1,Vente comptoir,701,,50\n"
                                       "2025-02-01,ACH,F1,Achat encre,601,30,\n"
                                       "2025-02-01,ACH,F1,,401,,30\n");
    EXPECT_TRUE(read.errors.empty());
    EXPECT_EQ(read.rows, 6u);
    ASSERT_EQ(read.entries.size(), 3u);
    // Same piece on two dates: two entries.
    const auto& f1 = read.entries[0];
    EXPECT_EQ(domain::iso_date(f1.entry_date), "2025-01-05");
    EXPECT_EQ(f1.journal_code, "ACH");
    EXPECT_EQ(f1.reference, "F1");
    EXPECT_EQ(f1.description, "Achat papier");
    // The header has no currency column, so the field stays empty.
    EXPECT_EQ(f1.currency, "");
    ASSERT_EQ(f1.lines.size(), 2u);
    // The label cell of this row is empty and takes the first label of its voucher; the 701 line
    // below keeps its own.
    EXPECT_EQ(f1.lines[1], domain::EntryLine("401", "Achat papier", 0, 10000));
    EXPECT_EQ(read.entries[1].lines[1], domain::EntryLine("701", "Vente comptoir", 0, 5000));
    EXPECT_EQ(domain::iso_date(read.entries[2].entry_date), "2025-02-01");
    EXPECT_EQ(read.entries[2].reference, "F1");
    EXPECT_EQ(read.entries[2].description, "Achat encre");
}

TEST(ParseBatch, AnUnbalancedVoucherLeavesTheOthersTheirOwnLines) {
    // A and B balance and U is off by 1.00. Leaving U out must not shift lines between its
    // neighbours, whatever the order of the rows.
    const std::string a1 = "2025-01-05,ACH,A,Achat,601,10,\n", a2 = "2025-01-05,ACH,A,,401,,10\n";
    const std::string u1 = "2025-01-05,OD,U,,601,5,\n", u2 = "2025-01-05,OD,U,,401,,4\n";
    const std::string b1 = "2025-01-06,VTE,B,Vente,411,7,\n",
                      b2 = "2025-01-06,VTE,B,Vente comptoir,701,,7\n";
    const std::pair<const char*, std::string> cases[] = {
        {"one voucher after another", a1 + a2 + u1 + u2 + b1 + b2},
        {"vouchers interleaved", a1 + u1 + b1 + a2 + u2 + b2},
        {"unbalanced voucher first and last", u1 + a1 + a2 + b1 + b2 + u2},
    };
    for (const auto& [name, rows] : cases) {
        SCOPED_TRACE(name);
        const auto read = parse_batch_text(HEADER + rows);
        // Reported once for the whole voucher, with its two totals and without a row number.
        EXPECT_EQ(read.errors, std::vector<std::string>{
                                   "Pièce « U » déséquilibrée : débit 5.00 ≠ crédit 4.00."});
        ASSERT_EQ(read.entries.size(), 2u);
        const auto a = read.entries[0];
        EXPECT_EQ(a.reference, "A");
        EXPECT_EQ(a.lines, (std::vector<domain::EntryLine>{{"601", "Achat", 1000, 0},
                                                           {"401", "Achat", 0, 1000}}));
        const auto b = read.entries[1];
        EXPECT_EQ(b.reference, "B");
        EXPECT_EQ(b.description, "Vente");
        EXPECT_EQ(b.lines, (std::vector<domain::EntryLine>{{"411", "Vente", 700, 0},
                                                           {"701", "Vente comptoir", 0, 700}}));
    }
}

TEST(ParseBatch, EmptyJournalIsODAndMissingLabelNamesTheBatch) {
    // An empty journal and "od" both count as OD, and the two rows land in one balanced voucher.
    const auto read = parse_batch_text(HEADER +
                                       "2025-03-01,,X9,,471,5,\n"
                                       "2025-03-01,od,X9,,521,,5\n");
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].journal_code, "OD");
    // Made from the piece because neither row has a label. The line itself keeps its empty label.
    EXPECT_EQ(read.entries[0].description, "Lot X9");
    EXPECT_EQ(read.entries[0].lines[0].label(), "");
}

struct AmountCase {
    const char* cell;
    std::optional<std::int64_t> minor;  // none: refused
};

TEST(ParseBatch, AmountsAreReadStrictly) {
    const AmountCase cases[] = {
        {"1.234,56", 123456},
        {"12,345", 1234500},
        {"1 500 000", 150000000},
        {"12,5", 1250},
        {"0,05", 5},
        {"-5", std::nullopt},
        {"1,234.567", std::nullopt},
        {"12abc", std::nullopt},
        {"+5", std::nullopt},
    };
    for (const auto& c : cases) {
        // Quoted because several amounts hold the comma that separates the cells.
        const std::string cell = "\""s + c.cell + "\"";
        // The same amount stands on both sides, so the voucher balances whenever the cell can be
        // read and an error can come from the amount alone.
        const auto read = parse_batch_text(HEADER + "2025-01-05,OD,P1,,601," + cell + ",\n" +
                                           "2025-01-05,OD,P1,,401,," + cell + "\n");
        if (c.minor) {
            // The first error is fetched only when the assertion fails; on success, where the list
            // is empty, the message part is not evaluated.
            ASSERT_TRUE(read.errors.empty()) << c.cell << ": " << read.errors.front();
            ASSERT_EQ(read.entries.size(), 1u) << c.cell;
            EXPECT_EQ(read.entries[0].lines[0].debit(), *c.minor) << c.cell;
        } else {
            // Both rows are refused, each with its own error. The first is row 2 because the
            // header counts as row 1.
            ASSERT_EQ(read.errors.size(), 2u) << c.cell;
            EXPECT_EQ(read.errors[0], "Ligne 2 : montant illisible « "s + c.cell +
                                          " » (nombre positif attendu ; un montant à l'envers "
                                          "se saisit dans l'autre colonne).")
                << c.cell;
            EXPECT_TRUE(read.entries.empty()) << c.cell;
        }
    }
}

TEST(ParseBatch, EachBadRowGivesItsFirstProblemAndIsSkipped) {
    // Numbers count the header as 1, and the row of blank cells uses up number 5 without an error.
    // The last row is unquoted, so "9,99" splits into a credit of 9 and an extra cell that is
    // ignored: the voucher shows 9.00, not 9.99.
    const auto read = parse_batch_text(HEADER +
                                       "2025-01-05,OD,,,601,1,\n"     // 2: no piece
                                       "2025-01-05,OD,P1,,,1,\n"      // 3: no account
                                       "05/01/2025,OD,P1,,601,1,\n"   // 4: date
                                       " , , , , , , \n"              // 5: blank, skipped
                                       "2025-01-05,OD,P1,,601,x,\n"   // 6: amount
                                       "2025-01-05,OD,P1,,601,,y\n"   // 7: credit cell shown
                                       "2025-01-05,OD,P1,,601,1,1\n"  // 8: both
                                       "2025-01-05,OD,P1,,601,,\n"    // 9: neither
                                       "2025-01-05,OD,P1,,601,0,\n"   // 10: zero is none
                                       "2025-02-30,OD,P1,,601,1,\n"   // 11: not a day
                                       "2025-01-05,OD,P2,,601,10,\n"  // unbalanced voucher
                                       "2025-01-05,OD,P2,,401,,9,99\n");
    const std::vector<std::string> expected{
        "Ligne 2 : pièce (référence) manquante.",
        "Ligne 3 : compte manquant.",
        "Ligne 4 : date invalide « 05/01/2025 » (attendu AAAA-MM-JJ).",
        "Ligne 6 : montant illisible « x » (nombre positif attendu ; un montant à l'envers se "
        "saisit dans l'autre colonne).",
        "Ligne 7 : montant illisible « y » (nombre positif attendu ; un montant à l'envers se "
        "saisit dans l'autre colonne).",
        "Ligne 8 : indiquez soit un débit, soit un crédit (pas les deux ni aucun).",
        "Ligne 9 : indiquez soit un débit, soit un crédit (pas les deux ni aucun).",
        "Ligne 10 : indiquez soit un débit, soit un crédit (pas les deux ni aucun).",
        "Ligne 11 : date invalide « 2025-02-30 » (attendu AAAA-MM-JJ).",
        "Pièce « P2 » déséquilibrée : débit 10.00 ≠ crédit 9.00.",
    };
    EXPECT_EQ(read.errors, expected);
    // The refused rows leave P1 without a line and P2 does not balance, so no entry remains.
    EXPECT_TRUE(read.entries.empty());
    // Twelve rows follow the header; the blank one is not counted, the refused ones are.
    EXPECT_EQ(read.rows, 11u);
}

TEST(ParseBatch, HeaderAliasesInAnyCaseAndOrder) {
    // Header names are matched after trimming, without regard to case or accents. With semicolons
    // between the cells, "12,50" needs no quotes.
    const auto read = parse_batch_text(
        " Crédit ;RÉFÉRENCE; Compte Général ;Débit;Date;Code journal;Intitulé\n"
        "0;A1;601;12,50;2025-04-01;bq;Frais\n"
        "12,50;A1;521;;2025-04-01;bq;\n",
        ';');
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].reference, "A1");
    EXPECT_EQ(read.entries[0].journal_code, "BQ");
    EXPECT_EQ(read.entries[0].description, "Frais");
    // The credit cell of this row holds 0, which counts as empty, so the debit beside it is
    // accepted.
    EXPECT_EQ(read.entries[0].lines[0], domain::EntryLine("601", "Frais", 1250, 0));
    EXPECT_EQ(read.entries[0].lines[1], domain::EntryLine("521", "Frais", 0, 1250));
}

TEST(ParseBatch, FirstAliasOfTheListWins) {
    // "piece" comes before "reference" among the aliases, whatever the column order.
    const auto read = parse_batch_text(
        "date,journal,reference,piece,compte,debit,credit\n"
        "2025-01-05,OD,R1,P1,601,1,\n"
        "2025-01-05,OD,R2,P1,401,,1\n");
    // Grouping by reference would give two vouchers, R1 and R2, both unbalanced; a single entry
    // shows that piece was used.
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].reference, "P1");
}

TEST(ParseBatch, MissingRequiredColumnsAndEmptyFile) {
    auto read = parse_batch_text("Libellé,Débit,Crédit,Compte\n2025-01-05,1,,601\n");
    // The missing columns are reported together, so a header can be corrected in one go. No data
    // row is looked at after that, hence the row count of 0.
    EXPECT_EQ(read.errors, (std::vector<std::string>{
                               "Colonne « date » introuvable dans l'en-tête.",
                               "Colonne « journal » introuvable dans l'en-tête.",
                               "Colonne « piece » introuvable dans l'en-tête.",
                           }));
    EXPECT_TRUE(read.entries.empty());
    EXPECT_EQ(read.rows, 0u);

    // A lone UTF-8 byte order mark and bare line ends count as an empty file too.
    for (const std::string& text : {""s, "\xEF\xBB\xBF"s, " \r\n\n"s}) {
        read = parse_batch_text(text);
        EXPECT_EQ(read.errors, std::vector<std::string>{"Fichier vide."});
        EXPECT_TRUE(read.entries.empty());
    }
}

TEST(ParseBatch, Windows1252FileReadsItsAccents) {
    testing::TempDir dir;
    const auto file = dir.path() / "lot.csv";
    // "Libellé", "Débit", "Crédit", "Pièce" and "Réception café" in Windows-1252,
    // with the euro sign of that code page in a label.
    std::ofstream(file, std::ios::binary) << "Date,Journal,Pi\xE8"
                                             "ce,Libell\xE9,Compte,D\xE9"
                                             "bit,Cr\xE9"
                                             "dit\r\n"
                                             "2025-05-02,ACH,R-01,R\xE9"
                                             "ception caf\xE9 \x80,601,\"1 000,00\",\r\n"
                                             "2025-05-02,ACH,R-01,,401,,\"1 000,00\"\r\n";
    // Goes through the file, so decoding is tested as well: byte 0x80 is the euro sign in
    // Windows-1252 but a control character in Latin-1.
    const auto read = parse_batch(file);
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].description, "Réception café €");
    // The credit row has no label and takes the decoded one of its voucher.
    EXPECT_EQ(read.entries[0].lines[1].label(), "Réception café €");
    EXPECT_EQ(read.entries[0].lines[0].debit(), 100000);
}

TEST(ParseBatch, ManyInterleavedVouchersKeepTheirLines) {
    // Enough vouchers to grow the index several times, their lines interleaved.
    std::string text = HEADER;
    constexpr int N = 5000;
    for (int i = 0; i < N; ++i) text += "2025-06-01,OD,P" + std::to_string(i) + ",,601,3,\n";
    // The credits come in reverse order: the first belongs to the voucher opened last, P4999, and
    // the last to P0, so a row has to be matched by its key and not by its place.
    for (int i = N - 1; i >= 0; --i) text += "2025-06-01,OD,P" + std::to_string(i) + ",,401,,3\n";
    const auto read = parse_batch_text(text);
    ASSERT_TRUE(read.errors.empty());
    ASSERT_EQ(read.entries.size(), static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        const auto& e = read.entries[static_cast<std::size_t>(i)];
        // Entries keep the order in which the vouchers first appeared, P0 first, whatever the
        // order of their credits.
        ASSERT_EQ(e.reference, "P" + std::to_string(i));
        ASSERT_EQ(e.lines.size(), 2u);
        ASSERT_TRUE(e.is_balanced());
    }
}

TEST(ParseBatch, RowsAreNumberedAsRecordsWhateverLineEndsTheirCellsHold) {
    // A quoted label over three lines: the bad row after it is record 4, as a
    // spreadsheet numbers it, not line 6 of the text.
    const auto read = parse_batch_text(HEADER +
                                       "2025-01-05,OD,P1,\"Loyer\njanvier\r\n2025\",613,5,\n"
                                       "2025-01-05,OD,P1,,521,,5\n"
                                       "2025-01-05,OD,P1,,,1,\n");
    EXPECT_EQ(read.errors, std::vector<std::string>{"Ligne 4 : compte manquant."});
    ASSERT_EQ(read.entries.size(), 1u);
    // Line ends inside the quotes are kept as written, LF and CRLF alike.
    EXPECT_EQ(read.entries[0].description, "Loyer\njanvier\r\n2025");
}

TEST(ParseBatch, AQuoteLeftOpenIsSaidAsSuch) {
    // Without the check, the rest of the file became one label and the row
    // was refused for its amounts.
    auto read = parse_batch_text(HEADER +
                                 "2025-01-05,OD,P1,Loyer,613,5,\n"
                                 "2025-01-05,OD,P1,\"Banque,521,,5\n"
                                 "2025-01-06,OD,P2,Autre,613,5,\n");
    // The open quote in record 3 swallows the rest of the text, P2 included, so nothing is said
    // about P2. P1 is left with its debit row alone and is then unbalanced as well, 5.00 against
    // 0.00.
    EXPECT_EQ(read.errors, (std::vector<std::string>{
                               "Ligne 3 : guillemet ouvert et jamais fermé ; la suite du fichier "
                               "ne peut pas être lue. Fermez le guillemet (ou doublez-le s'il fait "
                               "partie du texte).",
                               "Pièce « P1 » déséquilibrée : débit 5.00 ≠ crédit 0.00.",
                           }));
    // In the header, the open quote is the one error given: missing columns are not listed on top
    // of it.
    read = parse_batch_text("date,journal,\"piece,compte,debit,credit\n2025-01-05,OD,P1,1,2,\n");
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_TRUE(read.errors[0].starts_with("Ligne 1 : guillemet ouvert")) << read.errors[0];
}

TEST(ParseBatch, SemicolonAndTabFilesReadWithTheSameRules) {
    // As a French spreadsheet saves it: semicolons, decimal commas, a quoted
    // label holding the delimiter, commas inside unquoted labels.
    const std::string semicolons =
        "Date;Journal;Pièce;Libellé;Compte;Débit;Crédit\n"
        "2025-01-05;ACH;F1;\"Papier; encre\";601;1 234,56;\n"
        "2025-01-05;ACH;F1;Fournisseur, Kinshasa;401;;1 234,56\n"
        "2025-01-06;OD;F2;x;601;-5;\n";
    // The semicolon in the label needs no quotes here, since the tab is the delimiter.
    const std::string tabs =
        "date\tjournal\tpiece\tlibelle\tcompte\tdebit\tcredit\n"
        "2025-01-05\tACH\tF1\tPapier; encre\t601\t1 234,56\t\n"
        "2025-01-05\tACH\tF1\tFournisseur, Kinshasa\t401\t\t1 234,56\n"
        "2025-01-06\tOD\tF2\tx\t601\t-5\t\n";
    for (const auto& [text, delimiter] : {std::pair{semicolons, ';'}, std::pair{tabs, '\t'}}) {
        // No delimiter is passed, so it must be worked out from the text.
        const auto read = parse_batch_text(text);
        EXPECT_EQ(read.delimiter, delimiter);
        // F1 alone: the one row of F2 is refused for its negative amount, and the good voucher is
        // kept.
        ASSERT_EQ(read.entries.size(), 1u);
        const auto& e = read.entries[0];
        EXPECT_EQ(e.description, "Papier; encre");
        ASSERT_EQ(e.lines.size(), 2u);
        EXPECT_EQ(e.lines[0].debit(), 123456);
        EXPECT_EQ(e.lines[1].label(), "Fournisseur, Kinshasa");
        EXPECT_EQ(e.lines[1].credit(), 123456);
        EXPECT_EQ(read.errors, std::vector<std::string>{
                                   "Ligne 4 : montant illisible « -5 » (nombre positif attendu ; "
                                   "un montant à l'envers se saisit dans l'autre colonne)."});
    }
    // Asked for semicolons, a comma file is still read as commas.
    EXPECT_EQ(
        parse_batch_text(HEADER + "2025-01-05,OD,P1,x,601,1,\n2025-01-05,OD,P1,x,401,,1\n", ';')
            .entries.size(),
        1u);
}

TEST(ParseBatch, AFileWithAnotherSeparatorIsToldSo) {
    // Split on commas, this header would be a single cell and each required column would look
    // missing; one message about the separator replaces that list.
    const auto read = parse_batch_text("date|journal|piece|compte|debit|credit\n");
    EXPECT_EQ(read.errors, std::vector<std::string>{
                               "Les colonnes de ce fichier sont séparées par « | » et non par des "
                               "virgules, des points-virgules ou des tabulations : enregistrez-le "
                               "au format CSV."});
    // A file that truly lacks a column keeps the column message.
    EXPECT_EQ(parse_batch_text("date;x,journal,compte\n").errors.size(), 2u);
}

TEST(ParseBatch, CellsBeyondTheirLimitAreRefused) {
    // Exactly at the limit, so the single "e" added further down is enough for a refusal.
    const std::string long_label(MAX_BATCH_LABEL_CHARS, 'e');
    // Counted in characters: 1000 "é" are 2000 bytes and still fit.
    std::string accented;
    for (std::size_t i = 0; i < MAX_BATCH_LABEL_CHARS; ++i) accented += "é";
    // Labels have their own limit of 1000 characters; the piece in the last row falls under the
    // shorter one of 100.
    const auto read = parse_batch_text(
        HEADER + "2025-01-05,OD,P1," + long_label + ",601,5,\n" +  // 2: fits
        "2025-01-05,OD,P1," + accented + ",401,,5\n" +             // 3: fits
        "2025-01-05,OD,P2," + long_label + "e,601,5,\n" +          // 4: one too many
        "2025-01-05,OD," + std::string(MAX_BATCH_CELL_CHARS + 1, '7') + ",,601,5,\n");
    EXPECT_EQ(read.errors, (std::vector<std::string>{
                               "Ligne 4 : libellé trop long (1001 caractères ; au plus 1000).",
                               "Ligne 5 : pièce trop long (101 caractères ; au plus 100).",
                           }));
    // P1, whose two labels fit, is read although other rows of the file are refused.
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].lines[1].label(), accented);
}

TEST(ParseBatch, AFileMixingEncodingsSaysWhere) {
    testing::TempDir dir;
    const auto file = dir.path() / "lot.csv";
    // The header in UTF-8 ("pièce"), one label in Windows-1252 ("Réception").
    std::ofstream(file, std::ios::binary) << "date,journal,pi\xC3\xA8"
                                             "ce,libell\xC3\xA9,compte,"
                                             "debit,credit\n"
                                             "2025-05-02,ACH,R-01,R\xE9"
                                             "ception,601,5,\n";
    const auto read = parse_batch(file);
    // The byte is counted from 1 within its line: "2025-05-02,ACH,R-01,R" takes 21 bytes, so the
    // accented letter is the 22nd.
    EXPECT_EQ(read.errors,
              std::vector<std::string>{
                  "Encodage mélangé : le fichier contient des caractères UTF-8 mais aussi, ligne "
                  "2 (octet 22), un caractère d'un autre encodage (Windows-1252 ou Latin-1). "
                  "Enregistrez tout le fichier en UTF-8 puis recommencez."});
    // No row is kept, since one encoding must hold for the whole file.
    EXPECT_TRUE(read.entries.empty());
}

TEST(ParseBatch, MissingFileIsAValueError) {
    testing::TempDir dir;
    // A file that cannot be found throws, unlike bad content, which comes back in errors.
    EXPECT_THROW(parse_batch(dir.path() / "absent.csv"), domain::ValueError);
}

}  // namespace
}  // namespace ledrino::importers
