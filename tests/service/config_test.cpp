/*
 * Checks how the settings file is read, repaired and written back. A missing file gives defaults
 * without touching the disk, while a broken one gives defaults, remembers that it was broken, and
 * is set aside under another name at the first save. Credentials found in a broken file are
 * rescued on loading and blanked in the copy kept aside. Tests write raw text into a temporary
 * folder, go through `load_config` and `save_config`, then look at the contents, names and modes
 * of the files left there. One test runs the same path through `LedrinoService`, which takes the
 * rescued credentials over.
 */
#include "service/config.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::TempDir;

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The marker text lets a comparison fail readably when the file is missing, and keeps that case
// apart from an empty file.
std::string content(const fs::path& path) {
    return data::read_file(path).value_or("<absent>");
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
    return names;
}

// Compares the whole text, so key order, two-space indentation and value types are all fixed. The
// raw string holds a literal backslash sequence for the accented letters, as in the file.
// `tva_rate` is text while `late_interest_rate` is a number, and swapping either type breaks the
// match.
TEST(Config, DefaultFileIsExactlyTheStartingSettings) {
    const std::string expected = R"({
  "theme": "Dark_mode",
  "currency": "CDF",
  "company": "Ma Soci\u00e9t\u00e9 SARL",
  "tva_rate": "0.16",
  "late_interest_rate": 0.0,
  "auto_backup": true,
  "auto_backup_days": 1,
  "auto_backup_keep": 12,
  "email_mode": "client",
  "smtp_host": "",
  "smtp_port": 587,
  "smtp_user": "",
  "smtp_password": "",
  "smtp_from": "",
  "smtp_tls": true,
  "company_nif": "",
  "company_rccm": "",
  "company_idnat": "",
  "company_address": "",
  "company_phone": "",
  "company_email": "",
  "timezone": "",
  "clock_manual": false,
  "clock_manual_dt": "",
  "dgi_online": false,
  "dgi_endpoint": "",
  "dgi_token": "",
  "mobile_money": {}
})";
    EXPECT_EQ(Config().dump(), expected);
}

// A missing file is the normal first start, not a broken one: the flag stays off and the folder
// stays empty until something is saved.
TEST(Config, MissingFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    const Config config = load_config(dir.path() / "config.json");
    EXPECT_FALSE(config.loaded_from_broken_file());
    EXPECT_EQ(config.get_string("company"), "Ma Société SARL");
    EXPECT_EQ(config.get_int("smtp_port"), 587);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Settings without a default must survive loading and saving, since other parts of the book keep
// data such as import profiles in the same file.
TEST(Config, RoundTripKeepsUnknownKeysAndWritesPlainAscii) {
    TempDir dir;
    const fs::path path = dir.path() / "config.json";
    put(path, R"({"company": "Société Générale – Kinshasa 🏦", "smtp_port": 465,
                  "csv_profiles": {"Rawbank": {"date": 0, "sep": ";"}},
                  "integrity_chain": {"2024": "ab12"}, "country": "CIV"})");
    Config config = load_config(path);
    EXPECT_FALSE(config.loaded_from_broken_file());
    EXPECT_EQ(config.get_string("company"), "Société Générale – Kinshasa 🏦");
    EXPECT_EQ(config.get_int("smtp_port"), 465);
    EXPECT_EQ(config.get_string("theme"), "Dark_mode");  // default filled in
    config.set("install_salt", std::string("00ff"));
    save_config(path, config);

    const std::string text = content(path);
    for (unsigned char ch : text) ASSERT_LT(ch, 0x80) << text;
    // The bank emoji lies outside the 16-bit range, so JSON writes it as two escapes, a surrogate
    // pair.
    EXPECT_NE(text.find("\"company\": \"Soci\\u00e9t\\u00e9 G\\u00e9n\\u00e9rale \\u2013 "
                        "Kinshasa \\ud83c\\udfe6\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  \"csv_profiles\": {\n    \"Rawbank\": {\n      \"date\": 0,"),
              std::string::npos)
        << text;

    const Config again = load_config(path);
    EXPECT_EQ(again.values(), config.values());
    // Defaults first in their own order, then the book's own keys as they came.
    std::vector<std::string> keys;
    for (const auto& [key, value] : again.values().items()) keys.push_back(key);
    // The four extra keys are the three that came from the file and the salt set by the test,
    // which was added last and so comes last.
    ASSERT_EQ(keys.size(), DEFAULT_CONFIG.size() + 4);
    EXPECT_EQ(keys.front(), "theme");
    EXPECT_EQ(
        std::vector<std::string>(keys.end() - 4, keys.end()),
        (std::vector<std::string>{"csv_profiles", "integrity_chain", "country", "install_salt"}));
    EXPECT_EQ(again.get_json("csv_profiles")["Rawbank"]["sep"], ";");
}

TEST(Config, BrokenFileGivesDefaultsAndIsKeptAsideOnFirstSave) {
    // The name carries the date, plus "-2" when that day's name is already taken.
    const std::regex aside_name(R"(config\.corrompu-\d{4}-\d{2}-\d{2}(-2)?\.json)");
    // Covers text cut short, valid JSON that is not an object, and JSON nested a million levels
    // deep. Each must end in defaults without a crash.
    for (const std::string& broken :
         {std::string("{"), std::string("[1, 2]"), std::string("\"texte\""),
          std::string("{\"install_salt\": \"abc\", \"country\": \"SEN\","),
          // valid JSON, but deep enough to overflow the stack of a recursive copy
          "{\"a\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}"}) {
        TempDir dir;
        const fs::path path = dir.path() / "config.json";
        put(path, broken);
        Config config = load_config(path);
        EXPECT_TRUE(config.loaded_from_broken_file()) << broken.substr(0, 60);
        // The fourth text contains a salt and a country, yet the values equal the defaults: the
        // country is not rescued, nor is the short salt "abc".
        EXPECT_EQ(config.values(), Config().values()) << broken.substr(0, 60);
        EXPECT_EQ(content(path), broken);  // loading writes nothing

        config.set("company", "Boutique Mama Nzinga");
        save_config(path, config);
        // Saving clears the flag on the object itself. Without that, the second save below would
        // set the sound file aside as well.
        EXPECT_FALSE(config.loaded_from_broken_file());
        EXPECT_EQ(load_config(path).get_string("company"), "Boutique Mama Nzinga");
        std::vector<fs::path> asides;
        for (const auto& item : fs::directory_iterator(dir.path()))
            if (item.path().filename() != "config.json") asides.push_back(item.path());
        ASSERT_EQ(asides.size(), 1u) << broken.substr(0, 60);
        EXPECT_TRUE(std::regex_match(asides[0].filename().string(), aside_name))
            << asides[0].filename();
        // The copy is identical byte for byte, since none of these texts holds a credential to
        // blank.
        EXPECT_EQ(content(asides[0]), broken);

        save_config(path, config);  // the file is sound now: nothing more set aside
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
    }
}

// Breaks the file twice in a row, so the second copy finds the dated name in use. Comparing the
// contents as a set shows that both texts survived, whatever the copies are called.
TEST(Config, AnEarlierCopyKeptAsideTheSameDayIsNotOverwritten) {
    TempDir dir;
    const fs::path path = dir.path() / "config.json";
    put(path, "{ premier");
    Config first = load_config(path);
    save_config(path, first);
    put(path, "{ second");
    Config second = load_config(path);
    save_config(path, second);

    std::set<std::string> kept;
    for (const auto& item : fs::directory_iterator(dir.path()))
        if (item.path().filename() != "config.json") kept.insert(content(item.path()));
    EXPECT_EQ(kept, (std::set<std::string>{"{ premier", "{ second"}));
}

TEST(Config, UnreadableFileCountsAsBroken) {
    TempDir dir;
    // A folder in place of the file exists but cannot be read as text, and this works for root
    // too, where removing permissions would not.
    fs::create_directory(dir.path() / "config.json");
    const Config config = load_config(dir.path() / "config.json");
    EXPECT_TRUE(config.loaded_from_broken_file());
    EXPECT_EQ(config.get_string("currency"), "CDF");
}

// The mask drops the file type bits and keeps the permissions along with the set-id and sticky
// bits.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<fs::path> kept_aside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().starts_with("config.corrompu-"))
            found.push_back(item.path());
    return found;
}

// The replacement must not inherit mode 000, or the owner would be locked out of the new settings
// too. The settings end at 0640 and the copy set aside at 0600, readable by its owner alone.
TEST(Config, AFileAtMode000IsReplacedByOneItsOwnerCanReadAgain) {
    // Root reads it anyway, anyone else cannot: both must end with a sound file.
    TempDir dir;
    const fs::path path = dir.path() / "config.json";
    put(path, "{ cassé");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    Config config = load_config(path);
    ASSERT_TRUE(config.loaded_from_broken_file());
    config.set("company", "Quincaillerie Lumière");
    save_config(path, config);
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(load_config(path).get_string("company"), "Quincaillerie Lumière");
    const auto asides = kept_aside(dir.path());
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(mode_of(asides[0]), 0600u);
    // The object also reports where the old file went, so a caller can tell the user.
    ASSERT_EQ(config.kept_aside(), asides[0]);

    // A new file: no permission for others, whatever the umask.
    const mode_t old_mask = ::umask(0);
    Config fresh;
    save_config(dir.path() / "neuf.json", fresh);
    ::umask(old_mask);
    EXPECT_EQ(mode_of(dir.path() / "neuf.json"), 0640u);
}

// The text lacks its closing brace, so it does not parse as JSON and the credentials have to be
// picked out of the raw text. The samples vary the spacing around the colon, and the password
// contains an escaped quote that must not be taken for its end.
TEST(Config, CredentialsOfABrokenFileAreRecoveredAndBlankedInTheCopyKeptAside) {
    TempDir dir;
    const fs::path path = dir.path() / "config.json";
    const std::string salt = "0123456789abcdef0123456789abcdef";
    const std::string broken = "{\"install_salt\": \"" + salt +
                               "\",\n \"smtp_password\" : \"pa\\\"ss\u00e9\",\n"
                               " \"dgi_token\":\"jeton-42\", \"company\": \"Kin\"";
    put(path, broken);
    // The broken file starts out readable by everyone, so the 0600 found on the copy cannot simply
    // be carried over from it.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    Config config = load_config(path);
    ASSERT_TRUE(config.loaded_from_broken_file());
    // The salt goes straight back into the settings, whereas the password and the token are handed
    // over separately in `recovered_secrets`, already unescaped.
    EXPECT_EQ(config.get_string("install_salt"), salt);
    EXPECT_EQ(config.recovered_secrets(),
              (std::map<std::string, std::string>{{"dgi_token", "jeton-42"},
                                                  {"smtp_password", "pa\"ssé"}}));
    save_config(path, config);
    // Saving drops the rescued credentials from memory, so a caller has to collect them before it
    // saves.
    EXPECT_TRUE(config.recovered_secrets().empty());
    const auto asides = kept_aside(dir.path());
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(mode_of(asides[0]), 0600u);
    const std::string copy = content(asides[0]);
    EXPECT_EQ(copy.find("jeton"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("pa\\\"ss"), std::string::npos) << copy;
    // Only the value is emptied; the key and its odd spacing stay as they were.
    EXPECT_NE(copy.find("\"smtp_password\" : \"\""), std::string::npos) << copy;
    EXPECT_NE(copy.find("\"company\": \"Kin\""), std::string::npos) << copy;  // the rest kept
}

// Opening the book does the whole repair without an explicit save: one notice, the password moved
// to the service's secrets, a sound file and a copy without the password.
TEST(Config, OpeningABookWithBrokenSettingsMovesItsCredentialsAndSaysSoOnce) {
    TempDir dir;
    const fs::path data = dir.path() / "donnees";
    fs::create_directories(data);
    put(data / "config.json", "{\"smtp_password\": \"secret-smtp\", \"currency\": ");
    ServiceOptions options;
    options.data_dir = data;
    options.machine_dir = dir.path() / "machine";
    options.front_end = FrontEnd::Desktop;  // nothing printed
    {
        // The inner scope closes the first service before the folder is inspected and the book is
        // opened again.
        LedrinoService service(options);
        ASSERT_EQ(service.notices().size(), 1u);
        EXPECT_TRUE(service.notices()[0].starts_with(
            "Les réglages du livre (config.json) étaient illisibles : ils ont été remis aux "
            "valeurs par défaut. L'ancien fichier est conservé sous « config.corrompu-"))
            << service.notices()[0];
        EXPECT_EQ(service.secret("smtp_password"), "secret-smtp");
    }
    EXPECT_FALSE(load_config(data / "config.json").loaded_from_broken_file());
    const auto asides = kept_aside(data);
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(content(asides[0]).find("secret-smtp"), std::string::npos);
    // On the second opening the file is sound, so there is no notice. The password is still found,
    // although neither the blanked copy nor a broken file could supply it any more.
    LedrinoService again(options);
    EXPECT_TRUE(again.notices().empty());
    EXPECT_EQ(again.secret("smtp_password"), "secret-smtp");
}

// A value of the wrong type is converted when its meaning is plain: text with spaces around a
// number, or a real without decimals. Otherwise the caller's fallback is returned, as for a list,
// for the word in `theme`, or for 1e30, which does not fit an integer.
TEST(Config, GettersReadHandEditedValuesLeniently) {
    Config config(Json::parse(R"({"port_text": " 2525 ", "port_real": 465.0, "rate_text": "0.16",
        "flag_text": "Non", "flag_number": 1, "flag_other": "peut-etre", "phone": 243810000000,
        "nothing": null, "list": [1], "huge": 1e30})"));
    EXPECT_EQ(config.get_int("port_text"), 2525);
    EXPECT_EQ(config.get_int("port_real"), 465);
    EXPECT_EQ(config.get_int("huge", -1), -1);
    EXPECT_EQ(config.get_int("list", 7), 7);
    EXPECT_EQ(config.get_int("theme", 3), 3);
    EXPECT_DOUBLE_EQ(config.get_double("rate_text"), 0.16);
    EXPECT_DOUBLE_EQ(config.get_double("nothing", 2.5), 2.5);
    // The fallback is the opposite of the expected answer, which proves that "Non" was really
    // understood and not just replaced.
    EXPECT_FALSE(config.get_bool("flag_text", true));
    EXPECT_TRUE(config.get_bool("flag_number"));
    // An unknown word is neither yes nor no, so the result follows the fallback both ways.
    EXPECT_TRUE(config.get_bool("flag_other", true));
    EXPECT_FALSE(config.get_bool("flag_other", false));
    EXPECT_TRUE(config.get_bool("auto_backup"));
    EXPECT_EQ(config.get_string("phone"), "243810000000");
    // A null counts as absent and gives the fallback, like the missing key on the next line.
    EXPECT_EQ(config.get_string("nothing", "x"), "x");
    EXPECT_EQ(config.get_string("absent", "y"), "y");
    EXPECT_TRUE(config.get_json("absent").is_null());
    EXPECT_TRUE(config.get_json("mobile_money").is_object());
    config.erase("list");
    EXPECT_FALSE(config.contains("list"));
}

TEST(InstallSalt, IsARandomVersion4UuidWithoutDashes) {
    // 12 + 1 + 3 + 1 + 15 = 32 hex digits. The fixed 4 is the version, and the digit limited to 8,
    // 9, a or b holds the variant bits.
    const std::regex uuid4("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    const std::string a = new_install_salt(), b = new_install_salt();
    EXPECT_TRUE(std::regex_match(a, uuid4)) << a;
    EXPECT_TRUE(std::regex_match(b, uuid4)) << b;
    EXPECT_NE(a, b);

    Config config;
    EXPECT_FALSE(config.contains("install_salt"));
    // The salt is stored in the settings object when it is created, and the second call returns
    // that one. A new salt each time would no longer match anything derived from the first.
    const std::string created = ensure_install_salt(config);
    EXPECT_TRUE(std::regex_match(created, uuid4));
    EXPECT_EQ(config.get_string("install_salt"), created);
    EXPECT_EQ(ensure_install_salt(config), created);  // created once, then kept
}

}  // namespace
}  // namespace ledrino::service
