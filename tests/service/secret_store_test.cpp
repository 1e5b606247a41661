/*
 * Checks a store that keeps small secrets encrypted in secrets.json, under a key held beside it in
 * secrets.key. Values are written and read through slots, and the tests then alter the files
 * directly to see how the same store object reacts. Reading answers with an empty string when a
 * value cannot be opened, while writing answers false when it cannot be done. A write must also
 * leave alone a damaged key or a store of a newer format, since replacing either could lose what
 * is there.
 */
#include "service/secret_store.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::TempDir;

// Keeps only the permission bits; st_mode also holds the file type. The struct starts zeroed, so a
// failed stat gives 0 and the caller's comparison fails as well.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A file that cannot be read counts as empty here.
std::string content(const fs::path& path) {
    return data::read_file(path).value_or("");
}

const std::string PASSWORD = "M0t-de-passe-SMTP-tres-secret";

TEST(SecretSlot, IsTheNameAndTheStartOfTheSaltsSha256) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223... (FIPS 180-2 example).
    EXPECT_EQ(secret_slot("smtp_password", "abc"), "smtp_password:baf8c0fe30fb3ea1");
    EXPECT_EQ(secret_slot("dgi_token", ""), "dgi_token:e3b0c44298fc1c14");
}

TEST(SecretStore, StoresValuesEncryptedInOwnerOnlyFiles) {
    TempDir dir;
    const fs::path folder = dir.path() / "machine";
    // Under umask 022 new files would normally come out readable by others, so the 0700 and 0600
    // checked below show that the store narrows the modes itself. The umask belongs to the whole
    // process, so it is put back before the ASSERT, which could leave the test early.
    const mode_t old_umask = ::umask(022);
    SecretStore store(folder);
    const bool stored = store.set("smtp_password:0011223344556677", PASSWORD);
    ::umask(old_umask);
    ASSERT_TRUE(stored);
    EXPECT_EQ(store.get("smtp_password:0011223344556677"), PASSWORD);
    // A second store on the same folder has to find the value on disk, not in the first one's
    // memory.
    EXPECT_EQ(SecretStore(folder).get("smtp_password:0011223344556677"), PASSWORD);

    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "secrets.json"), 0600u);
    EXPECT_EQ(mode_of(folder / "secrets.key"), 0600u);
    EXPECT_EQ(fs::file_size(folder / "secrets.key"), 32u);

    const std::string text = content(folder / "secrets.json");
    EXPECT_EQ(text.find(PASSWORD), std::string::npos);
    // Looks for the start of the password too, in case only part of it were left in clear.
    EXPECT_EQ(text.find("M0t"), std::string::npos);
    const Json parsed = Json::parse(text);
    ASSERT_TRUE(parsed["slots"].contains("smtp_password:0011223344556677")) << text;

    // A fresh nonce each time: storing the same value again changes the file.
    ASSERT_TRUE(store.set("smtp_password:0011223344556677", PASSWORD));
    EXPECT_NE(content(folder / "secrets.json"), text);
    EXPECT_EQ(store.get("smtp_password:0011223344556677"), PASSWORD);
}

TEST(SecretStore, TwoBooksTwoSlotsAndEmptyRemoves) {
    TempDir dir;
    SecretStore store(dir.path());
    // Same name, different salts: two books on one machine can each keep their own password
    // without overwriting the other's.
    const std::string first = secret_slot("smtp_password", "11111111111141118111111111111111");
    const std::string second = secret_slot("smtp_password", "22222222222242228222222222222222");
    ASSERT_NE(first, second);
    ASSERT_TRUE(store.set(first, "premier"));
    ASSERT_TRUE(store.set(second, "second"));
    EXPECT_EQ(store.get(first), "premier");
    EXPECT_EQ(store.get(second), "second");

    ASSERT_TRUE(store.set(first, ""));
    EXPECT_EQ(store.get(first), "");
    EXPECT_EQ(store.get(second), "second");
    // An empty value removes the slot itself instead of storing an encrypted empty string.
    EXPECT_FALSE(Json::parse(content(dir.path() / "secrets.json"))["slots"].contains(first));
    EXPECT_TRUE(store.set("jamais:0000000000000000", ""));  // removing nothing is fine
}

TEST(SecretStore, UnreadableThingsGiveEmptyValues) {
    TempDir dir;
    SecretStore store(dir.path());
    EXPECT_EQ(store.get("smtp_password:0011223344556677"), "");  // no store yet
    ASSERT_TRUE(store.set("a:1", "valeur-a"));
    ASSERT_TRUE(store.set("b:2", "valeur-b"));
    const std::string good_store = content(dir.path() / "secrets.json");
    const std::string good_key = content(dir.path() / "secrets.key");

    // A value moved to another slot does not open.
    Json moved = Json::parse(good_store);
    // Both values were sealed with the same key, so the refusal shows that the slot's name takes
    // part in opening a value.
    moved["slots"]["b:2"] = moved["slots"]["a:1"];
    data::write_file_atomically(dir.path() / "secrets.json", moved.dump());
    EXPECT_EQ(store.get("b:2"), "");
    EXPECT_EQ(store.get("a:1"), "valeur-a");

    // An altered value does not open.
    Json altered = Json::parse(good_store);
    std::string sealed = altered["slots"]["a:1"];
    // Writes a character that differs from the old one in either case: '0' becomes '1', and
    // anything else becomes '0'.
    sealed[30] = sealed[30] == '0' ? '1' : '0';
    altered["slots"]["a:1"] = sealed;
    data::write_file_atomically(dir.path() / "secrets.json", altered.dump());
    EXPECT_EQ(store.get("a:1"), "");

    // From broken JSON to a wrong root, a wrong type for the slots, a number as value and text
    // that is no sealed value: each must read as empty without throwing.
    for (const char* damaged :
         {"{", "[]", "{\"format\": 1, \"slots\": []}", "{\"format\": 1, \"slots\": {\"a:1\": 5}}",
          "{\"format\": 1, \"slots\": {\"a:1\": \"zz\"}}"}) {
        data::write_file_atomically(dir.path() / "secrets.json", damaged);
        EXPECT_EQ(store.get("a:1"), "") << damaged;
    }

    // Another key, or no key at all.
    data::write_file_atomically(dir.path() / "secrets.json", good_store);
    // The wrong key has the right length, 32 bytes, so it fails at opening the value and not at a
    // size check. The store object stays the same throughout, so it must notice each change of the
    // key file.
    data::write_file_atomically(dir.path() / "secrets.key", std::string(32, 'k'));
    EXPECT_EQ(store.get("a:1"), "");
    fs::remove(dir.path() / "secrets.key");
    EXPECT_EQ(store.get("a:1"), "");
    data::write_file_atomically(dir.path() / "secrets.key", good_key);
    EXPECT_EQ(store.get("a:1"), "valeur-a");
}

TEST(SecretStore, DamagedKeyOrNewerStoreIsNotOverwritten) {
    TempDir dir;
    SecretStore store(dir.path());
    ASSERT_TRUE(store.set("a:1", "valeur-a"));
    const std::string good_store = content(dir.path() / "secrets.json");
    const std::string good_key = content(dir.path() / "secrets.key");

    // Cuts the key from 32 to 20 bytes. Making a new key here would leave "a:1" unreadable for
    // good, so set must refuse and touch neither file.
    data::write_file_atomically(dir.path() / "secrets.key", good_key.substr(0, 20));
    EXPECT_FALSE(store.set("b:2", "valeur-b"));
    EXPECT_EQ(content(dir.path() / "secrets.json"), good_store);
    EXPECT_EQ(content(dir.path() / "secrets.key"), good_key.substr(0, 20));
    // With the key sound again, the next refusal can come only from the store's format.
    data::write_file_atomically(dir.path() / "secrets.key", good_key);

    const std::string newer = R"({"format": 2, "slots": {}})";
    data::write_file_atomically(dir.path() / "secrets.json", newer);
    EXPECT_FALSE(store.set("b:2", "valeur-b"));
    EXPECT_EQ(content(dir.path() / "secrets.json"), newer);

    // A store damaged beyond reading is replaced by a sound one.
    data::write_file_atomically(dir.path() / "secrets.json", "{ damaged");
    // Unlike the newer format, this text cannot be parsed, so there is nothing left to preserve
    // and writing may start over.
    EXPECT_TRUE(store.set("b:2", "valeur-b"));
    EXPECT_EQ(store.get("b:2"), "valeur-b");
}

TEST(SecretStore, AFailureToWriteIsReportedNotThrown) {
    TempDir dir;
    // A plain file stands where the folder should be, so nothing can be created beneath it.
    data::write_file_atomically(dir.path() / "occupe", "un fichier, pas un dossier");
    SecretStore store(dir.path() / "occupe");
    EXPECT_FALSE(store.set("a:1", "valeur"));
    EXPECT_EQ(store.get("a:1"), "");

    fs::create_directory(dir.path() / "m");
    fs::create_directory(dir.path() / "m" / "secrets.json");  // a folder in the way
    SecretStore blocked(dir.path() / "m");
    // Here the folder is usable, but secrets.json is itself a directory and cannot be replaced by
    // a file.
    EXPECT_FALSE(blocked.set("a:1", "valeur"));
}

}  // namespace
}  // namespace ledrino::service
