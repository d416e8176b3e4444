#include "library/old_files.h"

#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_file_lock.h"
#include "foundation/request_body.h"
#include "foundation/site_folder.h"
#include "library/library.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <cmath>
#include <limits>
#include <map>

namespace QuarloCore {

namespace {

constexpr std::string_view what = "the record of old files";

json::array filesJson(const std::vector<ListedObject>& files) {
    json::array entries;
    for (const ListedObject& listed : files)
        entries.push_back(json::object{{"key", listed.key},
                                       {"etag", listed.etag ? json::value(*listed.etag) : json::value(nullptr)}});
    return entries;
}

// The sets of the record, {"sets": [set, …]} with each set {"account", "bucket", "folder",
// "prefix", "deleteAfter", "files": [{"key", "etag"}, …]}, or a shared set ("folder", "prefix",
// "graceSeconds" and "files"), built from the parser's events as they come: only what the sets
// hold is kept, and the value of any other member is passed over, however deep. As in a document
// read whole, a member given twice counts as its last, and so does whatever was wrong with it.
class SetsReader {
public:
    enum class Form { record, shared };

    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    explicit SetsReader(Form form) : form_(form) {}

    std::string refusal;            // why the text was refused for what it holds rather than for its form
    std::vector<RetiredFiles> sets; // the record's
    RetiredFiles shared;            // the shared set, and its grace period
    std::int64_t sharedGraceSeconds = 0;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

    bool on_object_begin(json::error_code&) {
        if (skipped_ > 0) return ++skipped_, true;
        if (levels_.empty()) {
            levels_.push_back(form_ == Form::record ? Level::root : Level::set);
            return true;
        }
        if (levels_.back() == Level::sets) {
            levels_.push_back(Level::set);
            set_ = {};
        } else if (levels_.back() == Level::files) {
            levels_.push_back(Level::file);
            file_ = {};
        } else {
            wrongValue();
            ++skipped_;
        }
        return true;
    }
    bool on_object_end(std::size_t, json::error_code& ec) {
        if (skipped_ > 0) return --skipped_, true;
        const Level level = levels_.back();
        levels_.pop_back();
        if (level == Level::file) endFile();
        if (level == Level::set) return endSet(ec);
        if (level == Level::root) return endRecord(ec);
        return true;
    }
    bool on_array_begin(json::error_code& ec) {
        if (skipped_ > 0) return ++skipped_, true;
        if (levels_.empty()) return refuse("it is not an object", ec);
        if (inList()) {
            notAnObject();
        } else if (member_ == Member::sets || member_ == Member::files) {
            levels_.push_back(member_ == Member::sets ? Level::sets : Level::files);
            member_ = Member::none;
            return true;
        } else {
            wrongValue();
        }
        ++skipped_;
        return true;
    }
    bool on_array_end(std::size_t, json::error_code&) {
        if (skipped_ > 0) return --skipped_, true;
        levels_.pop_back();
        return true;
    }

    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (skipped_ == 0) keyPart(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        if (skipped_ > 0) return true;
        keyPart(s);
        member_ = keyTooLong_ ? Member::none : memberNamed(key_);
        key_.clear();
        keyTooLong_ = false;
        if (Field* field = fieldOf(member_)) *field = Field{.given = true};
        if (member_ == Member::sets) sets.clear();
        if (member_ == Member::files) set_.listed.clear();
        return true;
    }

    bool on_string_part(json::string_view s, std::size_t, json::error_code& ec) { return text(s, false, ec); }
    bool on_string(json::string_view s, std::size_t, json::error_code& ec) { return text(s, true, ec); }
    bool on_number_part(json::string_view s, json::error_code&) {
        number_.append(s);
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, json::error_code& ec) {
        number_.clear();
        return whole(i, ec);
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code& ec) {
        number_.clear();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return scalar(ec);
        return whole(static_cast<std::int64_t>(u), ec);
    }
    bool on_double(double approximate, json::string_view s, json::error_code& ec) {
        const std::optional<double> exact = number_.read(s, approximate, refusal);
        if (!exact) {
            ec = json::error::exponent_overflow;
            return false;
        }
        // A whole number may be written with a fraction of zeros or an exponent.
        constexpr double bound = 9223372036854775808.0; // 2^63
        if (*exact >= -bound && *exact < bound && std::trunc(*exact) == *exact)
            return whole(static_cast<std::int64_t>(*exact), ec);
        return scalar(ec);
    }
    bool on_bool(bool, json::error_code& ec) { return scalar(ec); }
    bool on_null(json::error_code& ec) {
        if (skipped_ > 0 || member_ != Member::etag) return scalar(ec);
        file_.etag.null = true; // no ETag was listed
        member_ = Member::none;
        return true;
    }

private:
    enum class Level { root, sets, set, files, file };
    enum class Member { none, sets, account, bucket, folder, prefix, deleteAfter, files, graceSeconds, key, etag };
    // A member as the last of its name in its object gave it.
    struct Field {
        bool given = false;
        bool null = false;
        std::string text;
        std::string problem; // what is wrong with its value, if anything
    };

    // The longest name of a member that is read: a longer key is not kept as it comes.
    static constexpr std::size_t longestName = 12;

    Form form_;
    std::vector<Level> levels_; // the containers around the next event, outermost first
    std::size_t skipped_ = 0;   // how deep within a value passed over
    Member member_ = Member::none;
    std::string key_;
    bool keyTooLong_ = false;
    JsonNumberText number_;
    Field sets_;
    struct {
        Field account, bucket, folder, prefix, deleteAfter, files, graceSeconds;
        std::vector<ListedObject> listed;
        std::int64_t graceSecondsRead = 0;
    } set_;
    struct {
        Field key, etag;
    } file_;

    bool refuse(std::string words, json::error_code& ec) {
        refusal = std::move(words);
        ec = json::error::syntax;
        return false;
    }

    bool inList() const { return levels_.back() == Level::sets || levels_.back() == Level::files; }

    void keyPart(json::string_view s) {
        if (key_.size() + s.size() > longestName) keyTooLong_ = true;
        if (!keyTooLong_) key_.append(s.data(), s.size());
    }

    Member memberNamed(std::string_view name) const {
        switch (levels_.back()) {
        case Level::root: return name == "sets" ? Member::sets : Member::none;
        case Level::file: return name == "key" ? Member::key : name == "etag" ? Member::etag : Member::none;
        case Level::set:
            if (name == "folder") return Member::folder;
            if (name == "prefix") return Member::prefix;
            if (name == "files") return Member::files;
            if (form_ == Form::shared) return name == "graceSeconds" ? Member::graceSeconds : Member::none;
            if (name == "account") return Member::account;
            if (name == "bucket") return Member::bucket;
            return name == "deleteAfter" ? Member::deleteAfter : Member::none;
        case Level::sets:
        case Level::files: break;
        }
        return Member::none;
    }

    Field* fieldOf(Member member) {
        switch (member) {
        case Member::sets: return &sets_;
        case Member::account: return &set_.account;
        case Member::bucket: return &set_.bucket;
        case Member::folder: return &set_.folder;
        case Member::prefix: return &set_.prefix;
        case Member::deleteAfter: return &set_.deleteAfter;
        case Member::files: return &set_.files;
        case Member::graceSeconds: return &set_.graceSeconds;
        case Member::key: return &file_.key;
        case Member::etag: return &file_.etag;
        case Member::none: break;
        }
        return nullptr;
    }

    static const char* nameOf(Member member) {
        switch (member) {
        case Member::sets: return "sets";
        case Member::account: return "account";
        case Member::bucket: return "bucket";
        case Member::folder: return "folder";
        case Member::prefix: return "prefix";
        case Member::deleteAfter: return "deleteAfter";
        case Member::files: return "files";
        case Member::graceSeconds: return "graceSeconds";
        case Member::key: return "key";
        case Member::etag: return "etag";
        case Member::none: break;
        }
        return "";
    }

    // The value of the member that comes now is not of its kind.
    void wrongValue() {
        const Member member = std::exchange(member_, Member::none);
        Field* field = fieldOf(member);
        if (!field || !field->problem.empty()) return;
        const std::string name = std::string("\"") + nameOf(member) + "\"";
        switch (member) {
        case Member::sets: field->problem = "its " + name + " are not a list"; break;
        case Member::files: field->problem = "the " + name + " of a set are not a list"; break;
        case Member::graceSeconds: field->problem = "the " + name + " of a set are not a whole number"; break;
        case Member::key: field->problem = "the " + name + " of a file is not a text"; break;
        case Member::etag: field->problem = "the " + name + " of a file is neither a text nor null"; break;
        default: field->problem = "the " + name + " of a set is not a text"; break;
        }
    }

    // An element of the sets or of a set's files is no object.
    void notAnObject() {
        const bool ofSets = levels_.back() == Level::sets;
        Field& list = ofSets ? sets_ : set_.files;
        if (list.problem.empty()) list.problem = ofSets ? "a set is not an object" : "a file of a set is not an object";
    }

    // A value that is not what its place holds, unless it is passed over.
    bool scalar(json::error_code& ec) {
        if (skipped_ > 0) return true;
        if (levels_.empty()) return refuse("it is not an object", ec);
        if (inList())
            notAnObject();
        else
            wrongValue();
        return true;
    }

    bool whole(std::int64_t value, json::error_code& ec) {
        if (skipped_ > 0 || member_ != Member::graceSeconds) return scalar(ec);
        set_.graceSecondsRead = value;
        member_ = Member::none;
        return true;
    }

    bool text(json::string_view s, bool last, json::error_code& ec) {
        if (skipped_ > 0) return true;
        const bool ofText = !levels_.empty() && !inList() && member_ != Member::sets && member_ != Member::files &&
                            member_ != Member::graceSeconds;
        if (!ofText) return last ? scalar(ec) : true;
        if (Field* field = fieldOf(member_)) field->text.append(s.data(), s.size());
        if (last) member_ = Member::none;
        return true;
    }

    // What is wrong with a member that must be given to `of`, or nothing.
    static std::string problemOf(const Field& field, const char* name, const char* of) {
        if (!field.given) return std::string(of) + " has no \"" + name + "\"";
        return field.problem;
    }

    void endFile() {
        Field& files = set_.files;
        std::string problem = problemOf(file_.key, "key", "a file of a set");
        if (problem.empty()) problem = file_.etag.problem;
        if (files.problem.empty()) files.problem = std::move(problem);
        if (!files.problem.empty()) return;
        ListedObject listed;
        listed.key = std::move(file_.key.text);
        if (file_.etag.given && !file_.etag.null) listed.etag = std::move(file_.etag.text);
        set_.listed.push_back(std::move(listed));
    }

    // The set's problem, in the order of its members as they are read.
    std::string setProblem() {
        const auto members =
            form_ == Form::record
                ? std::vector<Member>{Member::account, Member::bucket,      Member::folder,
                                      Member::prefix,  Member::deleteAfter, Member::files}
                : std::vector<Member>{Member::folder, Member::prefix, Member::files, Member::graceSeconds};
        for (const Member member : members) {
            std::string problem = problemOf(*fieldOf(member), nameOf(member), "a set");
            if (!problem.empty()) return problem;
            if (member == Member::deleteAfter && !iso8601Style().parse(set_.deleteAfter.text))
                return "a time of deletion does not read";
        }
        return {};
    }

    bool endSet(json::error_code& ec) {
        std::string problem = setProblem();
        RetiredFiles retired;
        retired.folder = std::move(set_.folder.text);
        retired.prefix = std::move(set_.prefix.text);
        retired.files = std::move(set_.listed);
        if (form_ == Form::shared) {
            if (!problem.empty()) return refuse(std::move(problem), ec);
            shared = std::move(retired);
            sharedGraceSeconds = set_.graceSecondsRead;
            return true;
        }
        if (sets_.problem.empty()) sets_.problem = std::move(problem);
        if (!sets_.problem.empty()) return true;
        retired.bucket.accountID = std::move(set_.account.text);
        retired.bucket.bucket = std::move(set_.bucket.text);
        retired.deleteAfter = *iso8601Style().parse(set_.deleteAfter.text);
        sets.push_back(std::move(retired));
        return true;
    }

    bool endRecord(json::error_code& ec) {
        std::string problem = problemOf(sets_, "sets", "it");
        return problem.empty() ? true : refuse(std::move(problem), ec);
    }
};

// The text read as `form`; throws std::invalid_argument with the parser's message or the words of
// what it holds that is not a set.
SetsReader readSets(std::string_view text, SetsReader::Form form) {
    json::parse_options options;
    options.max_depth = 512;
    json::basic_parser<SetsReader> parser(options, form);
    json::error_code error;
    const std::size_t read = parser.write_some(false, text.data(), text.size(), error);
    if (!parser.handler().refusal.empty()) throw std::invalid_argument(parser.handler().refusal);
    if (!error && read < text.size()) error = json::error::extra_data;
    if (error) throw std::invalid_argument(error.message());
    return std::move(parser.handler());
}

std::vector<RetiredFiles> readRecord(const std::filesystem::path& file) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return {};
    try {
        const Bytes text = readFile(file);
        return readSets(asText(text), SetsReader::Form::record).sets;
    } catch (const std::exception& error) {
        Log::error("library", std::string(what) + " " + file.string() + " cannot be read: " + error.what());
        return {};
    }
}

void writeRecord(const std::filesystem::path& file, const std::vector<RetiredFiles>& sets) {
    json::array entries;
    for (const RetiredFiles& retired : sets) {
        entries.push_back(json::object{{"account", retired.bucket.accountID},
                                       {"bucket", retired.bucket.bucket},
                                       {"folder", retired.folder},
                                       {"prefix", retired.prefix},
                                       {"deleteAfter", iso8601Style().format(retired.deleteAfter)},
                                       {"files", filesJson(retired.files)}});
    }
    writeFileAtomically(file, std::string_view(writeJson(json::object{{"sets", std::move(entries)}})));
}

void change(const std::filesystem::path& file, const std::function<void(std::vector<RetiredFiles>&)>& edit) {
    const RecordFileLock lock(file, what);
    std::vector<RetiredFiles> sets = readRecord(file);
    edit(sets);
    writeRecord(file, sets);
}

// Deletes what is left of a set and says how many files went; none when its folder has no
// master playlist now but still holds some of the files, so that the set waits.
Async<std::optional<std::size_t>> deleteSet(const Library& library, const RetiredFiles& retired) {
    const auto bucket = library.destination.bucket;
    const std::vector<Bucket::ListPage> pages =
        co_await library.retrying([&] { return bucket->listPages(retired.prefix); });
    std::map<std::string, std::optional<std::string>> present;
    for (const auto& page : pages)
        for (const auto& object : page.objects) present.emplace(object.key, object.etag);
    std::vector<std::string> keys;
    for (const ListedObject& file : retired.files) {
        const auto found = present.find(retired.prefix + file.key);
        if (found != present.end() && found->second == file.etag) keys.push_back(found->first);
    }
    if (keys.empty()) co_return 0;

    const LibraryVideo video = co_await library.readVideo(retired.folder);
    if (video.prefix != retired.prefix) co_return 0; // another destination folder's path now
    const std::optional<Library::NamedFiles> named = co_await library.namedFiles(video);
    if (!named) co_return std::nullopt;
    std::erase_if(keys,
                  [&](const std::string& key) { return named->keys.contains(key) || key == video.metadataKey(); });
    if (keys.empty()) co_return 0;
    const std::vector<DeleteFailure> failures = co_await library.retrying([&] { return bucket->deleteObjects(keys); });
    if (!failures.empty()) throw QuarloError::notDeleted(failures);
    co_return keys.size();
}

constexpr const char* graceMetadataName = "quarlo-grace-seconds";

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// A shared set as its object holds it: the set (its bucket is the one it was read from) and its
// grace period.
json::value sharedJson(const RetiredFiles& retired, std::chrono::seconds grace) {
    return json::object{{"version", 1},
                        {"folder", retired.folder},
                        {"prefix", retired.prefix},
                        {"graceSeconds", grace.count()},
                        {"files", filesJson(retired.files)}};
}

std::pair<RetiredFiles, std::chrono::seconds> sharedSet(const Bytes& data, const BucketLocation& bucket) {
    SetsReader read = readSets(asText(data), SetsReader::Form::shared);
    read.shared.bucket = bucket;
    return {std::move(read.shared), std::chrono::seconds(read.sharedGraceSeconds)};
}

// Deletes the shared sets (of the folder with `prefix`, when given) whose grace period has
// passed by the storage's clock and whose files are gone, and their objects.
Async<void> deleteExpiredShared(const Library& library, const std::optional<std::string>& prefix) {
    const auto bucket = library.destination.bucket;
    const std::vector<std::string> keys =
        co_await library.retrying([&] { return bucket->listKeys(OldFilesRecord::sharedPrefix(prefix)); });
    for (const std::string& key : keys) {
        std::exception_ptr failure;
        try {
            const std::optional<ObjectInfo> info = co_await library.retrying([&] { return bucket->objectInfo(key); });
            if (!info || !info->lastModified || !info->answered) continue;
            // The grace period is in the object's metadata too, so that a set within it is not read.
            const auto age = *info->answered - *info->lastModified;
            if (const auto found = info->metadata.find(graceMetadataName); found != info->metadata.end()) {
                const auto seconds = parseInteger(found->second);
                if (seconds && age < std::chrono::seconds(*seconds)) continue;
            }
            const std::optional<Bytes> data = co_await library.retrying([&] { return bucket->getObject(key); });
            if (!data) continue;
            const auto [retired, grace] = sharedSet(*data, bucket->location());
            if (age < grace) continue;
            const std::optional<std::size_t> deleted = co_await deleteSet(library, retired);
            if (!deleted) continue;
            co_await library.retrying([&] { return bucket->deleteObject(key); });
            if (*deleted > 0)
                Log::notice("library", "deleted " + std::to_string(*deleted) + " old files of " + retired.prefix +
                                           " after their grace period, as the bucket's record of them asked");
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::error("library",
                       "the old files that " + key + " names cannot be deleted now: " + errorDescription(failure));
    }
}

} // namespace

std::string OldFilesRecord::sharedPrefix(const std::optional<std::string>& folderPrefix) {
    std::string prefix = SiteFolder::key("old-files/");
    if (folderPrefix) prefix += hexEncode(sha256(*folderPrefix)).substr(0, 32) + "/";
    return prefix;
}

Async<void> OldFilesRecord::share(std::shared_ptr<Bucket> bucket, const RetiredFiles& retired,
                                  std::chrono::seconds grace, RetryPolicy policy) {
    const std::string key = sharedPrefix(retired.prefix) + randomUUID() + ".json";
    const std::string text = writeJson(sharedJson(retired, grace));
    ObjectHeaders headers = ObjectHeaders::noCacheJSON();
    headers.metadata[graceMetadataName] = std::to_string(grace.count());
    std::exception_ptr failure;
    try {
        co_await withRetries(policy, [&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody::fromText(text), headers, WriteCondition::absent());
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // The key is this write's alone: an object under it is this write's, landed.
    if (isCancellation(failure) || !co_await bucket->objectExists(key)) std::rethrow_exception(failure);
}

OldFilesRecord::OldFilesRecord(std::filesystem::path file, Clock now)
    : file_(std::move(file)), now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::chrono::seconds OldFilesRecord::gracePeriod(std::optional<double> oldDurationSeconds) {
    const std::chrono::seconds day = std::chrono::hours(24);
    if (!oldDurationSeconds || !std::isfinite(*oldDurationSeconds) || *oldDurationSeconds <= 0) return day;
    // Beyond about 300 years a length is no video's.
    const double seconds = std::min(std::ceil(*oldDurationSeconds), 1e10);
    return day + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

void OldFilesRecord::add(RetiredFiles retired) const {
    change(file_, [&](std::vector<RetiredFiles>& sets) { sets.push_back(std::move(retired)); });
}

std::vector<RetiredFiles> OldFilesRecord::all() const {
    try {
        const RecordFileLock lock(file_, what);
        return readRecord(file_);
    } catch (const std::exception&) {
        return {};
    }
}

Async<void> OldFilesRecord::deleteExpired(Library library, std::optional<std::string> prefix) const {
    library.pendingSwitches = nullptr;
    const BucketLocation& location = library.destination.bucket->location();
    const Timestamp now = now_();
    for (const RetiredFiles& retired : all()) {
        if (retired.bucket != location || (prefix && retired.prefix != *prefix) || now < retired.deleteAfter) continue;
        std::optional<std::size_t> deleted;
        std::exception_ptr failure;
        try {
            deleted = co_await deleteSet(library, retired);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::error("library",
                       "the old files of " + retired.prefix + " cannot be deleted now: " + errorDescription(failure));
            continue;
        }
        if (!deleted) continue;
        if (*deleted > 0)
            Log::notice("library", "deleted " + std::to_string(*deleted) + " old files of " + retired.prefix +
                                       " after their grace period");
        try {
            change(file_, [&](std::vector<RetiredFiles>& sets) { std::erase(sets, retired); });
        } catch (const std::exception& error) {
            Log::error("library", std::string(what) + " " + file_.string() + " cannot be written: " + error.what());
        }
    }
    std::exception_ptr failure;
    try {
        co_await deleteExpiredShared(library, prefix);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Log::error("library", "the bucket's record of old files cannot be read now: " + errorDescription(failure));
}

} // namespace QuarloCore
