// Online filing against a local HTTPS server whose certificate comes from a
// throw-away authority made here: what is sent, what is recorded, and every
// refusal (untrusted certificate, plain http, redirection, error status,
// time-out) leaving the register untouched.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/errors.hpp"
#include "service/declarations.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

// POSIX leaves this declaration to the program; it hands the test's own environment, PATH
// included, to the spawned server.
extern char** environ;

namespace ledrino::service {
namespace {

using testing::credit;
using testing::debit;

// Binary mode keeps the bytes as they are for the comparison with the sent body. A file that
// cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs in the given folder, so the arguments can name keys and certificates by bare file name. It
// returns void because ASSERT_EQ leaves the function with a plain return.
void openssl(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    const auto r = testing::run_program("/usr/bin/openssl", args, cwd);
    ASSERT_EQ(r.status, 0) << r.err;
}

// A local server process, stopped with the object.
class FilingServer {
public:
    // Starts the server, waits for its port file to appear and takes the port from it, so a
    // constructed object can already give its address. The arguments are positional for the
    // script; tests without TLS pass "-" for certificate and key.
    FilingServer(const std::filesystem::path& folder, const std::string& name,
                 const std::string& mode, const std::string& cert, const std::string& key,
                 const std::string& location = {})
        : log_(folder / (name + ".log")) {
        const auto port_file = folder / (name + ".port");
        const std::string script =
            std::string(LEDRINO_SOURCE_DIR) + "/tests/service/scripts/filing_server.py";
        std::vector<std::string> args{"python3",          script,        mode,    cert, key,
                                      port_file.string(), log_.string(), location};
        // posix_spawnp wants a null-terminated array of writable char pointers. They point into
        // args, which must stay unchanged until the call is done.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure the pid is put back to 0, which tells the destructor there is nothing to
        // stop.
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
        // At most 200 waits of 25 ms, that is 5 seconds, before going on without the file.
        for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        port_ = slurp(port_file);
    }
    ~FilingServer() {
        // The guard matters: kill with pid 0 would signal the test's whole process group. waitpid
        // then reaps the child, so no zombie is left and the server is gone before the next test.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string url(const std::string& scheme = "https") const {
        return scheme + "://127.0.0.1:" + port_ + "/depot";
    }
    // The log file's presence is taken as the sign that a request arrived, so refusals made before
    // sending can be told from those made after.
    bool reached() const { return std::filesystem::exists(log_); }
    // The log holds a JSON head, a blank line, then the raw body. Call this only once a request
    // has been logged.
    nlohmann::json headers() const {
        const std::string log = slurp(log_);
        return nlohmann::json::parse(log.substr(0, log.find("\n\n")))["headers"];
    }
    std::string body() const {
        const std::string log = slurp(log_);
        // Only the first blank line separates, so blank lines inside the body are kept; 2 skips
        // the two newlines.
        return log.substr(log.find("\n\n") + 2);
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = 0;
    std::string port_;
};

class OnlineFilingTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // Runs once for the suite: an authority, a server certificate signed by it, and a self-signed
    // one. The -nodes option leaves the keys unencrypted, so no passphrase is asked for.
    static void SetUpTestSuite() {
        pki_ = new testing::TempDir();
        const auto& d = pki_->path();
        // CA:TRUE and keyCertSign are what let a verifier accept this certificate as the issuer of
        // another.
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                 "/CN=Autorite de test", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"},
                d);
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                d);
        // Clients match an IP address against subjectAltName, not the common name. The temporary
        // stream closes at the end of the statement, so the file is complete before openssl reads
        // it.
        std::ofstream(d / "san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.cnf"},
                d);
        // Carries the same IP address as the signed certificate, so its refusal can only be due to
        // the missing authority and not to a name mismatch.
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                d);
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }

    OnlineFilingTest() {
        open();
        service->set_company_identity({{"company", "Congo Trading SARL"}});
        // Balanced, 116,000 = 100,000 + 16,000, and dated in March 2025, the period the tests
        // declare.
        auto e = testing::make_entry(
            "2025-03-05", "VTE", "Vente",
            {debit("411", 116'000), credit("701", 100'000), credit("4431", 16'000)});
        service->post(e);
    }

    std::string pki(const char* name) const { return (pki_->path() / name).string(); }

    Declarations decls() {
        // Built anew on each call, so settings made through one object reach the next by way of
        // the service. The short time-out keeps the silent-server test quick, and extra_ca makes
        // the test authority trusted.
        return Declarations(*service, FilingTransport{.timeout = std::chrono::milliseconds(1500),
                                                      .extra_ca = pki_->path() / "ca.pem"});
    }
    FilingServer server(const std::string& mode, bool trusted = true,
                        const std::string& location = {}) {
        // Returned directly as a temporary, which C++17 constructs in the caller's variable; a
        // real copy would stop the process a second time in its destructor.
        return FilingServer(dir.path(), "server", mode, pki(trusted ? "server.pem" : "self.pem"),
                            pki(trusted ? "server.key" : "self.key"), location);
    }
    void go_online(const std::string& endpoint) {
        decls().set_online_filing(true, endpoint, std::string("jeton-secret-42"));
    }
    // The refusal's message; the register and the audit unchanged.
    std::string refused() {
        const auto d = decls().declaration("TVA", 2025, 3);
        // Stays in place if nothing is thrown, so a filing that went through also fails the
        // caller's check on the message.
        std::string message = "<filed>";
        try {
            decls().submit_declaration(d, dir.path() / "depots");
        } catch (const domain::ValueError& e) {
            message = e.what();
        }
        EXPECT_TRUE(decls().declarations_register().empty()) << message;
        // The -1 makes a query without a result fail the check instead of passing as zero rows.
        EXPECT_EQ(service->db()
                      .query_value<std::int64_t>("SELECT COUNT(*) FROM audit_log"
                                                 " WHERE action LIKE 'télédéclaration d%'")
                      .value_or(-1),
                  0);
        // The package stays on disk for a later attempt.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "depots" / "teledeclaration_TVA_2025-03" /
                                            "TVA_2025-03.xml"));
        return message;
    }

    // Shared by the whole suite and only read by the tests; each test has its own book.
    static testing::TempDir* pki_;
};

testing::TempDir* OnlineFilingTest::pki_ = nullptr;

TEST_F(OnlineFilingTest, SendsTheXmlWithItsFingerprintAndTokenAndRecordsTheReference) {
    // The server comes first, since its port, and so the endpoint to configure, is known only once
    // it runs.
    const FilingServer s = server("ok");
    go_online(s.url());
    const auto d = decls().declaration("TVA", 2025, 3);
    const auto result = decls().submit_declaration(d, dir.path() / "depots");

    EXPECT_EQ(s.body(), slurp(result.package.dir / "TVA_2025-03.xml"));
    const auto headers = s.headers();
    EXPECT_EQ(headers["Content-Type"], "application/xml");
    // The same hash must appear in the header, in the package and, below, in the register.
    EXPECT_EQ(headers["X-Empreinte-SHA256"], result.package.hash);
    EXPECT_EQ(headers["Authorization"], "Bearer jeton-secret-42");

    EXPECT_EQ(result.receipt.channel, "online");
    EXPECT_EQ(result.receipt.reference, "DGI-2025-000123");
    EXPECT_EQ(result.receipt.detail, s.url());
    const auto rows = decls().declarations_register();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "filed");
    EXPECT_EQ(rows[0].channel, "online");
    EXPECT_EQ(rows[0].reference, "DGI-2025-000123");
    EXPECT_EQ(rows[0].content_hash, result.package.hash);
}

TEST_F(OnlineFilingTest, APlainTextAnswerGivesItsFirstEightyCharacters) {
    const FilingServer s = server("text");
    go_online(s.url());
    const auto result = decls().submit_declaration(decls().declaration("TVA", 2025, 3), dir.path());
    EXPECT_EQ(result.receipt.reference, std::string(80, 'R'));
    // An empty JSON object and a blank reply both give the fallback reference; an invalid byte
    // becomes U+FFFD, written EF BF BD in UTF-8.
    EXPECT_EQ(reference_from_reply("{}"), "DÉPOSÉ");
    EXPECT_EQ(reference_from_reply("  \n"), "DÉPOSÉ");
    EXPECT_EQ(reference_from_reply("ok \xff"), "ok \xEF\xBF\xBD");
}

TEST_F(OnlineFilingTest, ACertificateOutsideTheTrustedAuthoritiesIsRefused) {
    const FilingServer s = server("ok", false);
    go_online(s.url());
    EXPECT_NE(refused().find("certificat"), std::string::npos);
    // The handshake fails before a request is sent, so the token never leaves.
    EXPECT_FALSE(s.reached());
}

TEST_F(OnlineFilingTest, APlainHttpEndpointIsRefusedBeforeAnyConnection) {
    const FilingServer plain(dir.path(), "plain", "ok", "-", "-");
    // Switched on with a secure address, then the settings file edited by hand.
    go_online(plain.url());
    // Writing the setting directly goes past set_online_filing, so the address has to be checked
    // again when filing.
    service->config().set("dgi_endpoint", plain.url("http"));
    EXPECT_EQ(refused(),
              "Adresse de télédéclaration non sécurisée : elle doit commencer par https://.");
    EXPECT_FALSE(plain.reached());
}

TEST_F(OnlineFilingTest, ARedirectionIsNotFollowedAndTheTokenGoesNowhereElse) {
    const FilingServer plain(dir.path(), "plain", "ok", "-", "-");
    // The plain server must exist first, because its address is the redirection target.
    const FilingServer s = server("redirect", true, plain.url("http"));
    go_online(s.url());
    EXPECT_NE(refused().find("redirection"), std::string::npos);
    EXPECT_TRUE(s.reached());
    EXPECT_FALSE(plain.reached());
}

TEST_F(OnlineFilingTest, AnErrorStatusIsRefused) {
    const FilingServer s = server("error");
    go_online(s.url());
    EXPECT_NE(refused().find("statut HTTP 500"), std::string::npos);
}

TEST_F(OnlineFilingTest, AServerThatDoesNotAnswerInTimeIsRefused) {
    const FilingServer s = server("hang");
    go_online(s.url());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(refused().find("à temps"), std::string::npos);
    // The limit is far above the 1.5 second time-out, leaving room for a slow machine while still
    // catching a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(OnlineFilingTest, OfflineUnlessSwitchedOn) {
    const FilingServer s = server("ok");
    // Endpoint and token are both given, so the switch alone decides that nothing is sent.
    decls().set_online_filing(false, s.url(), std::string("jeton"));
    const auto result = decls().submit_declaration(decls().declaration("TVA", 2025, 3), dir.path());
    EXPECT_EQ(result.receipt.channel, "offline");
    EXPECT_FALSE(s.reached());
}

}  // namespace
}  // namespace ledrino::service
