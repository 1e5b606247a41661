#pragma once
// Filing a written package. Offline, the sealed package is the deposit and the
// receipt's reference is made from its fingerprint. Online, the package's XML
// is sent once by HTTPS POST to the administration's endpoint, the server's
// certificate always verified; the bearer token goes to that endpoint only:
// a redirection is never followed, and any other scheme than https:// is
// refused before a connection is made.
#include <chrono>
#include <filesystem>
#include <string>

#include "documents/declaration_package.hpp"
#include "domain/declaration.hpp"

namespace ledrino::service {

struct Receipt {
    std::string channel;  // "offline" or "online"
    std::string reference;
    std::string at;  // local date-time, ISO to the second
    std::string hash;
    std::string detail;  // the package folder, or the endpoint
};

// How the online filing connects.
struct FilingTransport {
    std::chrono::milliseconds timeout{30'000};
    // Certificate authorities trusted besides the system's roots (a PEM file);
    // empty = the system's roots only.
    std::filesystem::path extra_ca;
};

class OfflineSubmitter {
public:
    // "LDX-{kind}-{period}-{first 10 characters of the fingerprint, upper case}".
    Receipt submit(const domain::declaration::Declaration& decl,
                   const documents::PackageSummary& package, const std::string& now) const;
};

class OnlineSubmitter {
public:
    OnlineSubmitter(std::string endpoint, std::string token, FilingTransport transport = {});
    // ValueError for an endpoint that is not https://, a transport failure
    // (certificate, time-out, connection) or an answer other than 2xx.
    Receipt submit(const domain::declaration::Declaration& decl,
                   const documents::PackageSummary& package, const std::string& now) const;

private:
    std::string endpoint_;
    std::string token_;
    FilingTransport transport_;
};

// Whether the address begins with "https://" (any case).
bool https_endpoint(std::string_view url);
// ValueError "Adresse de télédéclaration non sécurisée…" unless it does.
void require_https_endpoint(std::string_view url);

// The reference an answer gives: the `reference` member of a JSON object
// (empty when absent), else the first 80 characters of the trimmed text;
// "DÉPOSÉ" when that is empty. Invalid UTF-8 is replaced, never passed on.
std::string reference_from_reply(std::string_view reply);

}  // namespace ledrino::service
