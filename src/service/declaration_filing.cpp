/*
 * Files a tax declaration package and returns a receipt, either locally or by sending its XML to
 * an HTTPS service with libcurl. The offline way derives a reference from the package's hash and
 * touches no network. The online way checks the address, loads the XML, performs the transfer and
 * judges the HTTP status, in that order, and builds its receipt only after a 2xx answer. Transport
 * failures and refusals are thrown as domain::ValueError with a French message, so a caller must
 * not record the filing until submit has returned.
 */
#include "service/declaration_filing.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <utf8proc.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::service {

namespace {

// Answers longer than this are not a filing receipt; reading stops there.
constexpr std::size_t MAX_REPLY = 1 << 20;

// Copies well-formed sequences as they are and replaces each byte that cannot be decoded, moving
// on by one byte so that the loop always advances. The bytes 61 FF 62 become "a", U+FFFD and "b".
// Without this, one bad byte would make the JSON parser reject the whole answer.
std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    const auto size = static_cast<utf8proc_ssize_t>(bytes.size());
    utf8proc_ssize_t pos = 0;
    while (pos < size) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p + pos, size - pos, &cp);
        if (n <= 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++pos;
            continue;
        }
        out.append(bytes.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)));
        pos += n;
    }
    return out;
}

}  // namespace

bool https_endpoint(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

void require_https_endpoint(std::string_view url) {
    if (!https_endpoint(url))
        throw domain::ValueError(
            "Adresse de télédéclaration non sécurisée : elle doit commencer par https://.");
}

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl calls this for each piece of the answer, and the data has no terminating NUL, hence the
// explicit length. Returning fewer bytes than were offered makes the transfer fail, so an answer
// over the limit ends as an error in submit rather than as a shortened reference.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (reply->size() + n > MAX_REPLY) return 0;  // stops the transfer
    reply->append(data, n);
    return n;
}

std::string cause_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "le service n'a pas répondu à temps";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            return "le certificat du serveur n'est pas reconnu comme sûr";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "adresse du service introuvable";
        case CURLE_COULDNT_CONNECT:
            return "connexion au service impossible";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "protocole refusé (https:// seulement)";
        default:
            return curl_easy_strerror(code);
    }
}

}  // namespace

// An object's "reference" is taken as text, or in its JSON form when it has another type: 4521
// gives "4521". Anything but an object is treated as plain text and cut to 80 code points, so a
// character is never split; the second trim removes a blank left at the cut. A missing, null or
// blank reference gives "DÉPOSÉ".
std::string reference_from_reply(std::string_view reply) {
    const std::string text = valid_utf8(reply);
    std::string reference;
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        const auto it = parsed.find("reference");
        if (it != parsed.end() && !it->is_null())
            reference = it->is_string() ? it->get<std::string>() : it->dump();
        reference = domain::trim(reference);
    } else {
        reference = domain::trim(domain::first_code_points(domain::trim(text), 80));
    }
    return reference.empty() ? std::string("DÉPOSÉ") : reference;
}

// The reference depends only on the kind, the period and the hash, so filing the same package
// again gives the same one. A hash starting with 0a1b2c3d4e contributes 0A1B2C3D4E.
Receipt OfflineSubmitter::submit(const domain::declaration::Declaration& decl,
                                 const documents::PackageSummary& package,
                                 const std::string& now) const {
    return Receipt{
        .channel = "offline",
        .reference = fmt::format("LDX-{}-{}-{}", decl.kind, decl.period,
                                 domain::upper_ascii(package.hash.substr(0, 10))),
        .at = now,
        .hash = package.hash,
        .detail = package.dir.string(),
    };
}

OnlineSubmitter::OnlineSubmitter(std::string endpoint, std::string token, FilingTransport transport)
    : endpoint_(std::move(endpoint)), token_(std::move(token)), transport_(std::move(transport)) {}

Receipt OnlineSubmitter::submit(const domain::declaration::Declaration& decl,
                                const documents::PackageSummary& package,
                                const std::string& now) const {
    (void)decl;
    require_https_endpoint(endpoint_);
    // A package without an XML entry and an XML file that cannot be read both leave the body
    // empty, and so end in the same error before any connection is made.
    const auto xml_name = package.files.find("xml");
    const auto body = xml_name == package.files.end()
                          ? std::nullopt
                          : data::read_file(package.dir / xml_name->second);
    if (!body)
        throw domain::ValueError(
            "Le fichier XML de la déclaration est introuvable : dépôt "
            "impossible.");

    // The library is initialised once per process; a static local makes this hold when several
    // threads file together. A failure is remembered too, and later calls then report the client
    // as unavailable.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, CurlDeleter> curl(initialised ? curl_easy_init() : nullptr);
    if (!curl) throw domain::ValueError("Dépôt en ligne impossible : client HTTPS indisponible.");
    CURL* c = curl.get();

    curl_slist* raw = nullptr;
    raw = curl_slist_append(raw, "Content-Type: application/xml");
    raw = curl_slist_append(raw, ("X-Empreinte-SHA256: " + package.hash).c_str());
    if (!token_.empty()) raw = curl_slist_append(raw, ("Authorization: Bearer " + token_).c_str());
    // A header name without a value removes the one libcurl may add for larger bodies, which would
    // make it wait for the server's go-ahead before sending.
    raw = curl_slist_append(raw, "Expect:");
    // libcurl keeps a pointer to the list instead of copying it, so the list must live until the
    // transfer is over.
    std::unique_ptr<curl_slist, HeaderDeleter> headers(raw);

    std::string reply;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, endpoint_.c_str());
    // https only, for the request and for any redirection (none is followed).
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The first option checks the certificate chain, the second that the certificate was issued
    // for the host contacted; one does not replace the other.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // CURLOPT_CAINFO replaces the default bundle rather than adding to it, which is why a folder
    // of roots is set with it.
    if (!transport_.extra_ca.empty()) {
        // The system's roots stay trusted through their folder.
        curl_easy_setopt(c, CURLOPT_CAINFO, transport_.extra_ca.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The body is not copied either and has to outlive the transfer. Its size is given explicitly,
    // otherwise libcurl would measure it up to the first NUL byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // This limit covers the whole exchange, connection included, so the two are not added
    // together.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transport_.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport_.timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw domain::ValueError(
            fmt::format("Dépôt en ligne impossible : {}. La déclaration n'est pas enregistrée "
                        "comme déposée.",
                        cause_of(rc)));
    // A completed transfer says nothing about acceptance: libcurl also returns CURLE_OK for 4xx
    // and 5xx answers here, so the status decides.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Tested ahead of the general refusal so that a redirection gets its own explanation; the next
    // test would also catch it.
    if (status >= 300 && status < 400)
        throw domain::ValueError(fmt::format(
            "Le service de télédéclaration répond par une redirection (statut HTTP {}) : elle "
            "n'est pas suivie et la déclaration n'est pas enregistrée comme déposée.",
            status));
    if (status < 200 || status >= 300)
        throw domain::ValueError(fmt::format(
            "Le service de télédéclaration a refusé le dépôt (statut HTTP {}). La déclaration "
            "n'est pas enregistrée comme déposée.",
            status));
    return Receipt{
        .channel = "online",
        .reference = reference_from_reply(reply),
        .at = now,
        .hash = package.hash,
        .detail = endpoint_,
    };
}

}  // namespace ledrino::service
