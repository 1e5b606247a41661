#include "importers/text_decoder.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "domain/errors.hpp"

namespace ledrino::importers {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    std::string bytes;
    std::string text;
    TextEncoding encoding;
};

TEST(DecodeText, PicksTheFirstEncodingThatFits) {
    const DecodeCase cases[] = {
        // UTF-8, with and without byte-order mark; 2-, 3- and 4-byte characters kept.
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Café €", TextEncoding::Utf8},
        {"\xEF\xBB\xBF"
         "Date;Libell\xC3\xA9",
         "Date;Libellé", TextEncoding::Utf8},
        {"Co\xF0\x9F\x8E\x85", "Co🎅", TextEncoding::Utf8},
        {"", "", TextEncoding::Utf8},
        // Windows-1252: accents, euro sign, curly apostrophe, dashes, Œ.
        {"Caf\xE9 \x80 l\x92"
         "eau \x96 \x8C"
         "uvre",
         "Café € l’eau – Œuvre", TextEncoding::Windows1252},
        // A stray byte after a long ASCII run still spoils UTF-8.
        {std::string(40, 'a') + "\xE9", std::string(40, 'a') + "é", TextEncoding::Windows1252},
        // Not UTF-8 when strictly checked: overlong form, surrogate, cut sequence, above U+10FFFF.
        {"\xC0\xAF", "À¯", TextEncoding::Windows1252},
        {"\xED\xA0\x80", "í\u00A0€", TextEncoding::Windows1252},
        {"Caf\xC3", "CafÃ", TextEncoding::Windows1252},
        {"\xF4\x90\x80\x80", "ô\u0090\u0080\u0080", TextEncoding::Latin1},
        // A byte Windows-1252 leaves undefined sends the whole text to Latin-1,
        // so 0x80 there is U+0080, not the euro sign.
        {"Caf\xE9 \x81 \x80", "Café \u0081 \u0080", TextEncoding::Latin1},
        {"\x8D\x8F\x90\x9D", "\u008D\u008F\u0090\u009D", TextEncoding::Latin1},
        // A UTF-8 mark before bytes that are not UTF-8 is still no text.
        {"\xEF\xBB\xBF"
         "Caf\xE9",
         "Café", TextEncoding::Windows1252},
        // UTF-16 with its mark, both byte orders, a pair of surrogates.
        {"\xFF\xFE"
         "C\0a\0f\0\xE9\0 \0\xAC\x20"s,
         "Café €", TextEncoding::Utf16},
        {"\xFE\xFF\0D\0\xE9\xD8\x3C\xDF\x85"s, "Dé🎅", TextEncoding::Utf16},
        // Odd length or lone surrogate: not UTF-16 after all.
        {"\xFF\xFE"
         "A"s,
         "ÿþA", TextEncoding::Windows1252},
        {"\xFF\xFE\x00\xDC"s, "ÿþÜ", TextEncoding::Windows1252},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_text_with_encoding(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.text;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.text;
        EXPECT_EQ(decode_text(c.bytes), c.text);
    }
}

TEST(DecodeText, RemovesEveryNulWhateverTheEncoding) {
    EXPECT_EQ(decode_text("a\0b;\0c\n\0"s), "ab;c\n");
    EXPECT_EQ(decode_text("\xE9\0t\xE9"s), "été");
    EXPECT_EQ(decode_text("\x81\0\xE9"s), "\u0081é");
    EXPECT_EQ(decode_text("\xFF\xFE"
                          "a\0\0\0b\0"s),
              "ab");
}

class ReadText : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ledrino-read-text-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ReadText, ReadsUtf8AndWindows1252Files) {
    EXPECT_EQ(read_text(write("u.csv",
                              "\xEF\xBB\xBF"
                              "Libell\xC3\xA9;D\xC3\xA9"
                              "bit\r\n")),
              "Libellé;Débit\r\n");
    EXPECT_EQ(read_text(write("w.csv",
                              "Libell\xE9;Cr\xE9"
                              "dit\n\x80 100\n")),
              "Libellé;Crédit\n€ 100\n");
    EXPECT_EQ(read_text(write("empty.csv", "")), "");
}

TEST_F(ReadText, ReadsALargeFileWhole) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "2024-01-15;Op\xE9ration " + std::to_string(i) + "\n";
    const std::string text = read_text(write("big.csv", bytes));
    EXPECT_EQ(text.size(), bytes.size() + 100000);  // each é takes two bytes
    EXPECT_TRUE(text.ends_with("\n2024-01-15;Opération 99999\n"));
}

TEST_F(ReadText, NamesTheFileItCannotRead) {
    try {
        read_text(dir_ / "absent.csv");
        FAIL() << "no error";
    } catch (const domain::ValueError& e) {
        EXPECT_STREQ(e.what(), "Fichier introuvable : « absent.csv ».");
    }
}

TEST_F(ReadText, RefusesWhatIsNotARegularFileWithoutReadingIt) {
    // A pipe with no writer would block a plain read for ever, and /dev/zero
    // would fill the memory: both must be refused at once.
    std::filesystem::create_directories(dir_ / "dossier.csv");
    ASSERT_EQ(::mkfifo((dir_ / "tube.csv").c_str(), 0600), 0);
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir_ / "dossier.csv", "dossier.csv"},
        {dir_ / "tube.csv", "tube.csv"},
        {"/dev/zero", "zero"},
    };
    for (const auto& [path, name] : cases) {
        try {
            read_text(path);
            FAIL() << path << ": no error";
        } catch (const domain::ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "« " + name +
                          " » n'est pas un fichier ordinaire (dossier, tube ou périphérique) : "
                          "seul un fichier enregistré sur le disque peut être importé.");
        }
    }
    // A link to a regular file is that file.
    const auto target = write("vrai.csv", "a;b\n");
    std::filesystem::create_symlink(target, dir_ / "lien.csv");
    EXPECT_EQ(read_text(dir_ / "lien.csv"), "a;b\n");
}

TEST_F(ReadText, RefusesAFileBeyondTheLimit) {
    const auto path = write("gros.csv", std::string(4096, 'x'));
    EXPECT_EQ(read_import_bytes(path, 4096).size(), 4096u);
    try {
        read_import_bytes(path, 4095);
        FAIL() << "no error";
    } catch (const domain::ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Fichier trop volumineux : « gros.csv » dépasse 0 Mo. Découpez-le en "
                     "plusieurs fichiers.");
    }
}

TEST(FindMixedEncoding, PointsAtTheFirstForeignByteOfAUtf8Text) {
    struct Case {
        std::string bytes;
        std::optional<MixedEncoding> where;
    };
    const Case cases[] = {
        {"pi\xC3\xA8"
         "ce;x\nR\xE9"
         "ception\n",
         MixedEncoding{2, 2}},  // UTF-8 then 1252
        {"R\xE9"
         "ception\r\npi\xC3\xA8"
         "ce\n",
         MixedEncoding{1, 2}},                         // 1252 first
        {"a\rb\rc\xC3\xA9\xE9", MixedEncoding{3, 4}},  // CR line ends
        {"\xEF\xBB\xBF"
         "pi\xC3\xA8"
         "ce\n",
         std::nullopt},  // pure UTF-8
        {"R\xE9"
         "ception caf\xE9\n",
         std::nullopt},  // pure 1252
        {"ascii;only\n", std::nullopt},
        // UTF-16 whose units read like UTF-8 ("\xC3\xA9") next to others that do not
        {std::string("\xFF\xFE\xC3\xA9\xE9\x00", 6), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = find_mixed_encoding(c.bytes);
        ASSERT_EQ(found.has_value(), c.where.has_value()) << c.bytes;
        if (found) {
            EXPECT_EQ(found->line, c.where->line) << c.bytes;
            EXPECT_EQ(found->column, c.where->column) << c.bytes;
        }
    }
}

}  // namespace
}  // namespace ledrino::importers
