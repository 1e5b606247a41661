/*
 * Tests Fernet tokens, their strict URL-safe Base64 and the passphrase-protected backup container
 * built on them. Published vectors check the one-shot functions, and pseudo-random data then
 * checks that the streaming encryptor and reader agree with them. A backup starts with a magic, an
 * iteration count in LDX2 only, and a salt. A token follows, under a key derived from the
 * passphrase. Tests that read vector files name them to LEDRINO_NEED_TESTDATA before they load
 * anything.
 */
#include "domain/fernet.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/backup_container.hpp"
#include "domain/password_hash.hpp"
#include "support/testdata.hpp"

namespace ledrino::domain {
namespace {

namespace fs = std::filesystem;

// The folder of the Fernet vectors: the one under testdata/fernet holding verify.json.
fs::path fernet_vectors() {
    const fs::path root = testing::testdata_path("fernet");
    // With an error_code, a missing folder gives an empty loop instead of an exception. That
    // matters because FERNET is initialised before main(), where a throw would end the program
    // before a test could run.
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(root, ec))
        if (fs::exists(item.path() / "verify.json")) return item.path();
    return root / "absent";
}

const fs::path FERNET = fernet_vectors();
const fs::path AES_CBC =
    testing::testdata_path("crypto/C2SP+wycheproof/testvectors_v1/aes_cbc_pkcs5_test.json");

// A missing file reads as empty input, on which parse() throws, so the check for test data has to
// come first.
nlohmann::json load(const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

// Seconds since 1970 of "1985-10-26T01:20:01-07:00".
std::int64_t unix_time(const std::string& text) {
    // Fields are cut at fixed columns: the date from 0, the time from 11, the sign of the offset
    // at 19. The text must follow this layout, with a numeric offset.
    const int y = std::stoi(text.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    const auto days =
        std::chrono::sys_days{std::chrono::year{y} / m / d}.time_since_epoch().count();
    const int hh = std::stoi(text.substr(11, 2)), mm = std::stoi(text.substr(14, 2)),
              ss = std::stoi(text.substr(17, 2));
    const int sign = text[19] == '-' ? -1 : 1;
    const int offset =
        sign * (std::stoi(text.substr(20, 2)) * 3600 + std::stoi(text.substr(23, 2)) * 60);
    // Local time is UTC plus the offset, so the offset is taken away: 01:20:01 with -07:00 gives
    // 01:20:01 + 7 h = 08:20:01 UTC.
    return days * 86400 + hh * 3600 + mm * 60 + ss - offset;
}

FernetKey key_of(const nlohmann::json& vector) {
    return *fernet_key_from_text(vector.at("secret").get<std::string>());
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Fernet, PublishedGenerateVectors) {
    LEDRINO_NEED_TESTDATA(FERNET);
    for (const auto& v : load(FERNET / "generate.json")) {
        FernetIv iv{};
        for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = v.at("iv")[i].get<std::uint8_t>();
        // Supplying the vector's own time and IV makes the token fully determined, so it can be
        // compared as a whole.
        const std::string token =
            fernet_encrypt(key_of(v), bytes_of(v.at("src").get<std::string>()),
                           static_cast<std::uint64_t>(unix_time(v.at("now"))), iv);
        EXPECT_EQ(token, v.at("token").get<std::string>());
    }
}

TEST(Fernet, PublishedVerifyVectors) {
    LEDRINO_NEED_TESTDATA(FERNET);
    for (const auto& v : load(FERNET / "verify.json")) {
        // The vector's "now" stands in for the clock, so the age limit does not depend on the day
        // the test runs.
        EXPECT_EQ(fernet_decrypt(key_of(v), v.at("token").get<std::string>(),
                                 v.at("ttl_sec").get<std::int64_t>(), unix_time(v.at("now"))),
                  v.at("src").get<std::string>());
    }
}

TEST(Fernet, PublishedInvalidTokensAreRefused) {
    LEDRINO_NEED_TESTDATA(FERNET);
    const nlohmann::json vectors = load(FERNET / "invalid.json");
    // Fixes the number of cases, so a shortened vector file cannot pass with fewer checks.
    ASSERT_EQ(vectors.size(), 8u);
    for (const auto& v : vectors) {
        const std::string desc = v.at("desc");
        try {
            fernet_decrypt(key_of(v), v.at("token").get<std::string>(),
                           v.at("ttl_sec").get<std::int64_t>(), unix_time(v.at("now")));
            ADD_FAILURE() << desc << ": accepted";
        } catch (const FernetError& e) {
            // Only an altered MAC is an authentication failure; the rest is
            // structure, time, or padding found after a genuine MAC.
            if (desc == "incorrect mac")
                EXPECT_EQ(e.kind(), FernetError::Kind::Unauthenticated) << desc;
            else if (desc.find("TS") != std::string::npos || desc.find("TTL") != std::string::npos)
                EXPECT_EQ(e.kind(), FernetError::Kind::Expired) << desc;
            else
                EXPECT_NE(e.kind(), FernetError::Kind::Expired) << desc;
        }
    }
}

// The reader's AES-128-CBC against the published vectors: each vector is
// wrapped in a token whose MAC is computed here with OpenSSL's one-shot HMAC.
TEST(Fernet, ReaderDecipheringMatchesAesCbcVectors) {
    LEDRINO_NEED_TESTDATA(AES_CBC);
    int checked = 0;
    const nlohmann::json suite = load(AES_CBC);
    for (const auto& group : suite.at("testGroups")) {
        // Fernet enciphers with AES-128, so vectors with other key sizes cannot be wrapped in a
        // token.
        if (group.at("keySize") != 128) continue;
        for (const auto& t : group.at("tests")) {
            const auto aes_key = *from_hex(t.at("key").get<std::string>());
            const auto iv = *from_hex(t.at("iv").get<std::string>());
            const auto ct = *from_hex(t.at("ct").get<std::string>());
            const auto msg = *from_hex(t.at("msg").get<std::string>());
            if (ct.empty()) continue;  // not a token
            // The 32-byte key has two halves: the first 16 bytes sign, the last 16 encipher. The
            // signing half is an arbitrary pattern, and the vector's key goes into the second
            // half.
            FernetKey key{};
            for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
            std::copy(aes_key.begin(), aes_key.end(), key.begin() + 16);
            // Token layout: one version byte, the time as eight bytes with the highest first (42
            // here), the IV, the ciphertext, then the MAC over everything before it.
            std::vector<std::uint8_t> raw{FERNET_VERSION, 0, 0, 0, 0, 0, 0, 0, 42};
            raw.insert(raw.end(), iv.begin(), iv.end());
            raw.insert(raw.end(), ct.begin(), ct.end());
            unsigned char mac[32];
            unsigned int mac_size = 0;
            // The MAC is genuine even for the invalid vectors. A refusal must therefore come from
            // deciphering, which is why the kind expected below is Malformed.
            HMAC(EVP_sha256(), key.data(), 16, raw.data(), raw.size(), mac, &mac_size);
            raw.insert(raw.end(), mac, mac + mac_size);
            const bool valid = t.at("result") == "valid";
            try {
                const std::string plain = fernet_decrypt(key, base64url_encode(raw));
                EXPECT_TRUE(valid) << "tcId " << t.at("tcId");
                EXPECT_EQ(plain, std::string(msg.begin(), msg.end())) << "tcId " << t.at("tcId");
            } catch (const FernetError& e) {
                EXPECT_FALSE(valid) << "tcId " << t.at("tcId") << ": " << e.what();
                EXPECT_EQ(e.kind(), FernetError::Kind::Malformed);
            }
            ++checked;
        }
    }
    // Without this, a key size filter that matched nothing would let the test pass with no vector
    // checked.
    EXPECT_GT(checked, 50);
}

// Pieces of any size join into the token of the whole, and read back.
TEST(Fernet, StreamingInPiecesGivesTheWholeToken) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // 100,003 is 16 x 6,250 + 3, so the text ends inside an AES block and is padded to 100,016
    // bytes. Version, time, IV and MAC add 57, and the resulting 100,073 bytes are 2 over a
    // multiple of 3, so the Base64 text ends in padding as well.
    std::vector<std::uint8_t> plain(100'003);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    FernetKey key{};
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    const FernetIv iv{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string whole = fernet_encrypt(key, plain, 1'700'000'000, iv);

    // Pieces of 1, 2 and 5 cut through Base64 groups and AES blocks at shifting places, while
    // 65,537 leaves one large piece and a shorter rest.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}, std::size_t{65537}}) {
        SCOPED_TRACE(piece);
        FernetEncryptor encryptor(key, 1'700'000'000, iv);
        std::string token;
        for (std::size_t at = 0; at < plain.size(); at += piece)
            token +=
                encryptor.update(std::span(plain).subspan(at, std::min(piece, plain.size() - at)));
        token += encryptor.finish();
        ASSERT_EQ(token, whole);

        // Decoder and reader carry unfinished groups and blocks from call to call, so each piece
        // size starts with new ones.
        Base64UrlDecoder decoder;
        FernetReader reader(key, FernetReader::Mode::Decrypt);
        std::string out;
        std::vector<std::uint8_t> raw;
        for (std::size_t at = 0; at < token.size(); at += piece) {
            // Emptied first, so the reader receives only the bytes decoded from this piece.
            raw.clear();
            ASSERT_TRUE(decoder.update(std::string_view(token).substr(at, piece), raw));
            reader.update(raw, &out);
        }
        raw.clear();
        ASSERT_TRUE(decoder.finish(raw));
        reader.finish(&out);
        EXPECT_EQ(out, std::string(plain.begin(), plain.end()));
    }
}

TEST(Base64Url, StrictDecoding) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"aGk=", std::string("hi")},
        {"aGVsbG8_-w==", std::string("hello\x3f\xfb")},
        {"aGk", std::nullopt},       // not a whole group
        {"aGk=aGk=", std::nullopt},  // text after the padding
        {"a===", std::nullopt},      // padding too early
        {"aG+=", std::nullopt},      // the standard alphabet is not URL-safe
        {"aGk =", std::nullopt},     // blanks are not Base64
    };
    for (const Case& c : cases) {
        const auto decoded = base64url_decode(c.text);
        // Presence is compared before content, which tells the empty text, decoded to zero bytes,
        // from a refusal. It also protects the dereference of the expected bytes.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
        }
    }
    // The first two bytes begin with the 6-bit values 62 and 63, written "-" and "_", the two
    // characters that differ from the standard alphabet. Five bytes also force a padding sign.
    const std::vector<std::uint8_t> all{0xfb, 0xff, 0x00, 0x3e, 0x3f};
    EXPECT_EQ(base64url_decode(base64url_encode(all)), all);
}

// ---- the backup container ---------------------------------------------------

std::vector<std::uint8_t> header_with(std::string_view magic, std::uint32_t count) {
    std::vector<std::uint8_t> h(magic.begin(), magic.end());
    // Writes the count with the highest byte first: 600,000 is 0x000927C0, stored as 00 09 27 C0.
    for (int shift = 24; shift >= 0; shift -= 8)
        h.push_back(static_cast<std::uint8_t>(count >> shift));
    // Filler up to the full header length, as the reader is tested here on the magic, the count
    // and the size.
    h.resize(LDX2_HEADER_BYTES, 0xAB);
    return h;
}

// The count comes from the file and sets the cost of the key derivation, so it is held to 1
// through 5,000,000 before use. 0xFFFFFFFF would ask for more than four billion rounds.
TEST(BackupContainer, HeaderChecksComeBeforeAnyDerivation) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> iterations;  // nothing: refused as not a backup
    } cases[] = {
        {header_with("LDX2", 600'000), 600'000},
        {header_with("LDX2", 1), 1},
        {header_with("LDX2", 5'000'000), 5'000'000},
        {header_with("LDX2", 0), std::nullopt},
        {header_with("LDX2", 5'000'001), std::nullopt},
        {header_with("LDX2", 0xFFFFFFFF), std::nullopt},
        {header_with("LDX1", 0), 200'000},  // no count in LDX1: the bytes are salt
        {header_with("LDX3", 600'000), std::nullopt},
        {header_with("SQLi", 600'000), std::nullopt},
        {{'L', 'D', 'X', '2', 0, 0}, std::nullopt},  // cut inside the header
    };
    for (const Case& c : cases) {
        try {
            const BackupHeader header = read_backup_header(c.bytes);
            ASSERT_TRUE(c.iterations) << "accepted";
            EXPECT_EQ(header.iterations, *c.iterations);
        } catch (const ValueError& e) {
            EXPECT_FALSE(c.iterations) << e.what();
            EXPECT_EQ(std::string(e.what()), BACKUP_FORMAT_INVALID);
        }
    }
}

TEST(BackupContainer, RoundTripAndRefusals) {
    // The NUL is appended separately because a string built from a literal stops at the first one.
    // It shows that binary content survives the round trip.
    const std::string book = "SQLite format 3" + std::string(1, '\0') + std::string(5000, 'x');
    // 1,000 iterations keep the test quick. The count travels in the header, so decrypt_bytes()
    // needs only the passphrase.
    const std::string blob = encrypt_bytes(bytes_of(book), "phrase de passe", 1000);
    ASSERT_EQ(blob.substr(0, 4), "LDX2");
    // 1,000 is 3 x 256 + 232, so it fits in the two low bytes of the count, at positions 6 and 7.
    EXPECT_EQ(static_cast<unsigned char>(blob[6]) * 256 + static_cast<unsigned char>(blob[7]),
              1000);
    EXPECT_EQ(decrypt_bytes(bytes_of(blob), "phrase de passe"), book);

    const auto refusal = [](const std::string& file, std::string_view pass) {
        try {
            decrypt_bytes(bytes_of(file), pass);
            return std::string("(accepté)");
        } catch (const ValueError& e) {
            return std::string(e.what());
        }
    };
    std::string flipped = blob;
    // One character in the middle of the token becomes another valid Base64 letter, so the token
    // stays well formed and only its MAC fails. A wrong passphrase gives another key and also
    // fails at the MAC, hence the same message for both.
    flipped[blob.size() / 2] = flipped[blob.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(refusal(blob, "autre phrase"), BACKUP_WRONG_PASSPHRASE);
    EXPECT_EQ(refusal(flipped, "phrase de passe"), BACKUP_WRONG_PASSPHRASE);
    // Seven characters less leave an incomplete Base64 group of four, so the file reads as damaged
    // and not as a wrong passphrase. At 30 bytes, little more than the header is left.
    EXPECT_EQ(refusal(blob.substr(0, blob.size() - 7), "phrase de passe"), BACKUP_DAMAGED);
    EXPECT_EQ(refusal(blob.substr(0, 30), "phrase de passe"), BACKUP_DAMAGED);
    EXPECT_EQ(refusal("PK\x03\x04 not a backup at all", "x"), BACKUP_FORMAT_INVALID);
}

// An earlier file: "LDX1", the salt, the token, 200 000 iterations.
TEST(BackupContainer, ReadsLdx1Files) {
    std::vector<std::uint8_t> salt(16);
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(3 * i);
    // The file is put together by hand because encrypt_bytes() writes LDX2. The 32 derived bytes
    // fill both halves of the Fernet key.
    const auto derived = pbkdf2_sha256("ancienne phrase", salt, LDX1_ITERATIONS, 32);
    FernetKey key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    std::string file = "LDX1" + std::string(salt.begin(), salt.end());
    file += fernet_encrypt(key, bytes_of("contenu du livre"), 1'600'000'000);
    EXPECT_EQ(decrypt_bytes(bytes_of(file), "ancienne phrase"), "contenu du livre");
}

}  // namespace
}  // namespace ledrino::domain
