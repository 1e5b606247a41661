/*
 * Stores queued operations as one-line JSON records in per-user files and hands them to a drain.
 * append adds a record to the live file; claim_all moves that file to a processing name, parses it
 * and returns its operations; finish records the failures and deletes the processing file last.
 * Until that deletion, the next claim_all returns the same file again as interrupted, so its
 * caller has to recognise by id what was already applied. Lines that do not parse go to the review
 * file as raw text. The entry functions turn a journal entry into an operation's data and back.
 */
#include "service/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "service/json_depth.hpp"
#include "service/write_lock.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LIVE_SUFFIX = ".jsonl";
constexpr std::string_view REVIEW_SUFFIX = ".review.jsonl";
constexpr std::string_view PROCESSING_SUFFIX = ".processing";

// Explicit ranges rather than isalnum keep file names independent of the locale. Each byte of an
// accented UTF-8 letter falls outside them.
bool name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A queue name as append would make it: files named otherwise are not ours.
bool is_queue_name(std::string_view name) {
    // The empty name needs its own test, since all_of is true for an empty range. Refusing the dot
    // matters too: processing_user cuts the name at the first one.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return name_char(static_cast<unsigned char>(c));
    });
}

std::string file_name(const fs::path& path) {
    return path.filename().string();
}

[[noreturn]] void fail(const fs::path& path, int error_number) {
    throw data::FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.", file_name(path),
                                           data::describe_file_error(error_number)));
}

// Makes a new or renamed file name survive a power cut, which flushing the file alone does not
// promise. Failures are passed over because the file operation before it has already succeeded.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// One append of one line, flushed to the disk. When the file ends with a line
// torn by an earlier crash, a line break comes first so that the torn text
// stays a line of its own instead of spoiling this one.
void append_line(const fs::path& path, std::string line) {
    // The line break joins the text before writing, so both normally reach the file in the same
    // write.
    line.push_back('\n');
    // Read access too, to look at the last byte.
    // Never through a link or into a file someone else planted in the
    // shared folder.
    const int fd = data::open_shared_file(path, O_RDWR | O_APPEND | O_CREAT,
                                          static_cast<unsigned>(data::SHARED_FILE_MODE));
    if (fd < 0) fail(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Kept before close, which may change errno.
        const int error_number = errno;
        ::close(fd);
        fail(path, error_number);
    }
    // An existing empty file counts as created too, which only costs one more folder sync.
    const bool created = info.st_size == 0;
    if (info.st_size > 0) {
        // Starts as a line break so that a failed read of the last byte adds nothing in front of
        // the line.
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') line.insert(0, "\n");
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`; O_APPEND puts each
    // part at the current end of the file. An interrupted call is repeated without counting.
    while (done < line.size()) {
        const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for the reason.
            const int error_number = written < 0 ? errno : EIO;
            // Take back a partial line when nobody appended after it.
            struct stat now {};
            // With 500 bytes before and 30 written, the file is cut back to 500 only if it now
            // measures 530. Another size means that somebody else's bytes arrived, and cutting
            // would remove them.
            if (done > 0 && ::fstat(fd, &now) == 0 &&
                now.st_size == info.st_size + static_cast<off_t>(done) &&
                ::ftruncate(fd, info.st_size) != 0) {
                // The torn text stays; the next append starts on a new line.
            }
            ::close(fd);
            fail(path, error_number);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        const int error_number = errno;
        ::close(fd);
        fail(path, error_number);
    }
    // EINTR is no failure here: the data was flushed by fsync just above.
    if (::close(fd) != 0 && errno != EINTR) fail(path, errno);
    if (created) sync_folder(path.parent_path());
}

// Only the end is trimmed, which also drops the "\r" of files with Windows line ends; leading
// blanks stay.
std::string trimmed_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return std::string(line);
}

bool blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The last line counts even without a line break. "a", an empty line, " b " and an unterminated
// "c" give "a", " b" and "c".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!blank(line)) lines.push_back(trimmed_line(line));
        start = end + 1;
    }
    return lines;
}

std::optional<QueueJson> parse_object(std::string_view line) {
    // Queues are written by other workstations too: a line nested too deep is
    // unreadable like a torn one, and goes to review as raw text.
    if (json_too_deep(line)) return std::nullopt;
    QueueJson object = QueueJson::parse(line.begin(), line.end(), nullptr, false);
    // A lone number, text or array is valid JSON but holds no operation, so it is treated like
    // torn text.
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    return object;
}

// A missing member and one of another type both read as "", so a line written by something else
// does not throw here.
std::string text_member(const QueueJson& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The texts are copied out before the object is moved. The whole object is kept as well, so that
// members not known here survive a requeue or a review.
QueuedOperation operation_of(QueueJson object) {
    QueuedOperation operation;
    operation.op = text_member(object, "op");
    operation.author = text_member(object, "author");
    operation.id = text_member(object, "id");
    operation.queued_at = text_member(object, "queued_at");
    operation.object = std::move(object);
    return operation;
}

// An indent of -1 keeps the object on one line, and line breaks inside texts are escaped: one
// record stays one line. Broken UTF-8 is replaced instead of throwing.
std::string dump(const QueueJson& object) {
    return object.dump(-1, ' ', false, QueueJson::error_handler_t::replace);
}

// The op "?" marks a line kept as raw text; reviewed() looks for that mark to collect the raw
// texts.
QueueJson unreadable(std::string_view raw) {
    QueueJson object;
    object["op"] = "?";
    object["raw"] = std::string(raw);
    return object;
}

std::string utc_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give "2024-01". The fixed widths make
    // text order the same as time order.
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", parts.tm_year + 1900,
                       parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The names of the folder's files, in ascending order.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder sets `ec` at once and gives an empty list; an error half-way ends the loop
    // with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(file_name(it->path()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The queue name of a live queue file, or nothing for another file.
std::optional<std::string> live_queue_user(std::string_view name) {
    // A review file ends in the live suffix too: without the second test, "caisse.review.jsonl"
    // would get past this line.
    if (!name.ends_with(LIVE_SUFFIX) || name.ends_with(REVIEW_SUFFIX)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - LIVE_SUFFIX.size());
    if (!is_queue_name(stem)) return std::nullopt;
    return std::string(stem);
}

// The user of a processing file: the part of the name before the first ".".
std::optional<std::string> processing_user(std::string_view name) {
    if (!name.ends_with(PROCESSING_SUFFIX)) return std::nullopt;
    // "caisse.4121.processing" gives "caisse". The suffix itself holds a dot, so find always
    // succeeds; a bare ".processing" gives an empty name, refused below.
    const std::string_view user = name.substr(0, name.find('.'));
    if (!is_queue_name(user)) return std::nullopt;
    return std::string(user);
}

[[noreturn]] void bad_entry(std::string_view what) {
    throw domain::ValueError(fmt::format("Écriture en file d'attente illisible : {}.", what));
}

// Missing and null count as the same. `required` refuses both, but lets an empty text through.
std::string entry_text(const QueueJson& data, const char* key, bool required = false) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) {
        if (required) bad_entry(fmt::format("« {} » manquant", key));
        return {};
    }
    if (!it->is_string()) bad_entry(fmt::format("« {} » doit être un texte", key));
    return it->get<std::string>();
}

std::optional<domain::Date> entry_date(const QueueJson& data, const char* key, bool required) {
    const std::string text = entry_text(data, key, required);
    if (text.empty()) {
        // Only an empty text gets here when the date is required. A required date is therefore
        // either returned or refused with an exception, and entry_from_queue relies on this when
        // it dereferences the result.
        if (required) bad_entry(fmt::format("« {} » manquant", key));
        return std::nullopt;
    }
    const std::optional<domain::Date> date = domain::parse_iso_date(text);
    if (!date) bad_entry(fmt::format("date « {} » invalide", text));
    return date;
}

// Missing or null reads as 0. A value such as 12.5 or 12.0 is refused rather than rounded, so no
// amount changes on its way through the queue.
std::int64_t entry_integer(const QueueJson& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) bad_entry(fmt::format("« {} » doit être un entier", key));
    return it->get<std::int64_t>();
}

}  // namespace

// "Zoé B." becomes "Zo_B_": the two bytes of "é" and the space form one run. Only an empty name
// gives "user"; one made of symbols gives "_". The result holds no dot or slash and is unchanged
// by a second pass, so claim_all can hand a queue name to review. Different users may share a file
// ("a b" and "a.b"), where the author member tells them apart.
std::string queue_name(std::string_view username) {
    std::string name;
    bool in_run = false;
    for (const char c : username) {
        if (name_char(static_cast<unsigned char>(c))) {
            name.push_back(c);
            in_run = false;
        } else if (!in_run) {
            name.push_back('_');
            in_run = true;
        }
    }
    return name.empty() ? std::string("user") : name;
}

const QueueJson& QueuedOperation::data() const {
    // A static null object lets the function return a reference even when the member is missing.
    // entry_from_queue refuses that null with a value error.
    static const QueueJson NONE;
    const auto it = object.find("data");
    return it == object.end() ? NONE : *it;
}

Outbox::Outbox(fs::path data_dir, DeviceClock clock)
    : folder_(std::move(data_dir) / OUTBOX_DIR), clock_(std::move(clock)) {
    // Replaced once here, so that append can call the clock without testing it.
    if (!clock_) clock_ = &std::chrono::system_clock::now;
}

fs::path Outbox::queue_path(std::string_view username) const {
    return folder_ / (queue_name(username) + std::string(LIVE_SUFFIX));
}

fs::path Outbox::review_path(std::string_view username) const {
    return folder_ / (queue_name(username) + std::string(REVIEW_SUFFIX));
}

std::string Outbox::append(std::string_view username, std::string_view op, const QueueJson& data,
                           std::string_view author) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) fail(folder_, ec.value());
    // The id is stored in the line and returned, so the caller can later look for it with queued()
    // or among the ids of reviewed().
    const std::string id = new_sign_in_token();
    QueueJson object;
    object["op"] = std::string(op);
    // The default author is the user name as given, not its file-name form, which may have lost
    // characters.
    object["author"] = std::string(author.empty() ? username : author);
    object["data"] = data;
    object["id"] = id;
    object["queued_at"] = utc_text(clock_());
    append_line(queue_path(username), dump(object));
    return id;
}

void Outbox::requeue(std::string_view username, const QueueJson& object) {
    // The result is not tested: without the folder, append_line cannot open the file and throws.
    std::error_code ec;
    fs::create_directories(folder_, ec);
    append_line(queue_path(username), dump(object));
}

void Outbox::review(std::string_view username, const QueueJson& object, std::string_view error) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    QueueJson line = object;
    // Set on a copy, replacing an "error" the operation may already carry from an earlier review.
    line["error"] = std::string(error);
    append_line(review_path(username), dump(line));
}

// Unreadable lines count as well, since nothing is parsed here; processing files are left out.
std::int64_t Outbox::pending_count() const {
    std::int64_t count = 0;
    for (const std::string& name : folder_names(folder_)) {
        if (!live_queue_user(name)) continue;
        if (const auto text = data::read_shared_file(folder_ / name))
            count += static_cast<std::int64_t>(lines_of(*text).size());
    }
    return count;
}

std::vector<ClaimedQueue> Outbox::claim_all(const std::function<bool(std::string_view)>& deferred) {
    std::vector<ClaimedQueue> claimed;
    // The names are listed once, before any move, so the processing files made by the second loop
    // are not mistaken for interrupted ones.
    const std::vector<std::string> names = folder_names(folder_);

    // Drains that stopped half-way: finished first, in place.
    for (const std::string& name : names) {
        const std::optional<std::string> user = processing_user(name);
        if (!user) continue;
        const fs::path path = folder_ / name;
        const std::optional<std::string> text = data::read_shared_file(path);
        if (!text) continue;
        ClaimedQueue queue{
            .user = *user, .processing = path, .interrupted = true, .operations = {}};
        // A line whose exact text is already in the review file as raw is not written there again.
        // Readable operations are all returned, even those whose ids have been reviewed.
        const Reviewed already = reviewed(*user);
        for (const std::string& line : lines_of(*text)) {
            if (auto object = parse_object(line)) {
                queue.operations.push_back(operation_of(std::move(*object)));
            } else if (!already.raws.contains(line)) {
                review(*user, unreadable(line), UNREADABLE_LINE);
            }
        }
        claimed.push_back(std::move(queue));
    }

    for (const std::string& name : names) {
        const std::optional<std::string> user = live_queue_user(name);
        if (!user) continue;
        const fs::path live = folder_ / name;
        if (deferred) {
            // Nothing to do for a queue that only holds kinds without a replay yet.
            const std::optional<std::string> text = data::read_shared_file(live);
            if (!text) continue;
            const std::vector<std::string> lines = lines_of(*text);
            // One unreadable line or one operation that can be replayed is enough to claim the
            // whole file, deferred kinds included. An empty file passes as all deferred and stays.
            const bool all_deferred =
                std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    const auto object = parse_object(line);
                    return object && deferred(text_member(*object, "op"));
                });
            if (all_deferred) continue;
        }
        // A link or a planted file is not a queue: it stays where it is.
        if (const int fd = data::open_shared_file(live, O_RDONLY); fd >= 0) {
            ::close(fd);
        } else {
            continue;
        }
        // The process id keeps two drains of one computer apart. A name already taken, perhaps by
        // a stopped drain with the same id, makes the move fail instead of overwriting operations
        // not yet finished.
        const fs::path processing =
            folder_ / fmt::format("{}.{}{}", *user, ::getpid(), PROCESSING_SUFFIX);
        // One atomic step: a line appended after it goes to a new live file.
        if (::renameat2(AT_FDCWD, live.c_str(), AT_FDCWD, processing.c_str(), RENAME_NOREPLACE) !=
            0) {
            // Only these two errors, a file system or kernel without the no-replace flag, lead to
            // the fallback. After another one, such as an existing target, the live file waits for
            // the next drain.
            if (errno != EINVAL && errno != ENOSYS) continue;
            // link refuses an existing target too, so the fallback overwrites nothing either. A
            // line appended between link and unlink lands in the same file and is read below.
            if (::link(live.c_str(), processing.c_str()) != 0) continue;
            if (::unlink(live.c_str()) != 0) {
                ::unlink(processing.c_str());
                // The processing name was just taken back, as the queue would otherwise be found
                // under both names and replayed twice.
                continue;
            }
        }
        // The move must be on disk before the caller applies anything: after a crash, the file
        // then comes back as interrupted and not as a fresh queue.
        sync_folder(folder_);
        // Read after the move, so that lines appended since the listing are included.
        const std::optional<std::string> text = data::read_shared_file(processing);
        if (!text) continue;  // left for the next drain, as an interrupted one
        ClaimedQueue queue{
            .user = *user, .processing = processing, .interrupted = false, .operations = {}};
        for (const std::string& line : lines_of(*text)) {
            if (auto object = parse_object(line)) {
                queue.operations.push_back(operation_of(std::move(*object)));
            } else {
                review(*user, unreadable(line), UNREADABLE_LINE);
            }
        }
        claimed.push_back(std::move(queue));
    }
    return claimed;
}

void Outbox::finish(std::string_view username, const fs::path& processing,
                    const std::vector<ReviewedFailure>& failed) {
    // Failures are on disk before the processing file goes. If a review throws, that file stays
    // and the next claim_all returns it, with the ids already reviewed available from reviewed().
    for (const auto& [object, error] : failed) review(username, object, error);
    std::error_code ec;
    fs::remove(processing, ec);
}

Outbox::Reviewed Outbox::reviewed(std::string_view username) const {
    Reviewed found;
    const std::optional<std::string> text = data::read_shared_file(review_path(username));
    if (!text) return found;
    for (const std::string& line : lines_of(*text)) {
        const auto object = parse_object(line);
        if (!object) continue;
        if (std::string id = text_member(*object, "id"); !id.empty()) found.ids.insert(id);
        if (text_member(*object, "op") == "?") found.raws.insert(text_member(*object, "raw"));
    }
    return found;
}

// An empty id must not match: text_member also gives "" for lines without an id. Only the live
// file is searched, not an operation already moved to processing.
bool Outbox::queued(std::string_view username, std::string_view id) const {
    const std::optional<std::string> text = data::read_shared_file(queue_path(username));
    if (!text || id.empty()) return false;
    for (const std::string& line : lines_of(*text)) {
        const auto object = parse_object(line);
        if (object && text_member(*object, "id") == id) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Entries

QueueJson entry_queue_form(const domain::JournalEntry& entry, std::string_view created_at) {
    QueueJson data;
    data["entry_date"] = domain::iso_date(entry.entry_date);
    data["journal_code"] = entry.journal_code;
    data["description"] = entry.description;
    data["reference"] = entry.reference;
    data["currency"] = entry.currency;
    data["rate"] = entry.rate;
    // An absent date or cost center is written as null, which entry_from_queue reads like a
    // missing member.
    data["due_date"] = entry.due_date ? QueueJson(domain::iso_date(*entry.due_date)) : QueueJson();
    data["cost_center_id"] = entry.cost_center_id ? QueueJson(*entry.cost_center_id) : QueueJson();
    // Made an array at once: an entry without lines would otherwise store null, which
    // entry_from_queue refuses.
    QueueJson lines = QueueJson::array();
    for (const auto& line : entry.lines) {
        QueueJson item;
        item["account_code"] = line.account_code();
        item["label"] = line.label();
        item["debit"] = line.debit();
        item["credit"] = line.credit();
        lines.push_back(std::move(item));
    }
    data["lines"] = std::move(lines);
    data["created_at"] = std::string(created_at);
    return data;
}

domain::JournalEntry entry_from_queue(const QueueJson& data) {
    if (!data.is_object()) bad_entry("données absentes");
    domain::JournalEntry entry;
    entry.entry_date = *entry_date(data, "entry_date", true);
    entry.journal_code = entry_text(data, "journal_code", true);
    entry.description = entry_text(data, "description");
    entry.reference = entry_text(data, "reference");
    entry.currency = entry_text(data, "currency");
    // Without a rate, the entry keeps the one it was constructed with.
    if (const auto it = data.find("rate"); it != data.end() && !it->is_null()) {
        if (!it->is_number()) bad_entry("« rate » doit être un nombre");
        entry.rate = it->get<double>();
    }
    entry.due_date = entry_date(data, "due_date", false);
    // Tested before entry_integer, which returns 0 for a missing member and would turn "no cost
    // center" into cost center 0.
    if (const auto it = data.find("cost_center_id"); it != data.end() && !it->is_null())
        entry.cost_center_id = entry_integer(data, "cost_center_id");
    const auto lines = data.find("lines");
    if (lines == data.end() || !lines->is_array()) bad_entry("« lines » manquant");
    for (const auto& item : *lines) {
        if (!item.is_object()) bad_entry("ligne d'écriture invalide");
        entry.lines.emplace_back(entry_text(item, "account_code", true), entry_text(item, "label"),
                                 entry_integer(item, "debit"), entry_integer(item, "credit"));
    }
    if (std::string created = entry_text(data, "created_at"); !created.empty())
        entry.created_at = std::move(created);
    return entry;
}

}  // namespace ledrino::service
