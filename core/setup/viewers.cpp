#include "setup/viewers.h"

#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_json.h"
#include "foundation/site_folder.h"
#include "media/tokens.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace QuarloCore {

namespace {

constexpr std::size_t idBytes = 16;
constexpr std::size_t tokenBytes = 32;

Timestamp readDate(const json::object& object, std::string_view key) {
    const std::string text(RecordJson::string(RecordJson::required(object, key), key));
    const auto date = iso8601Style().parse(text);
    if (!date) throw DecodingError::dataCorrupted("\u201C" + text + "\u201D is not an ISO 8601 date");
    return *date;
}

bool isLowerHexSHA256(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

ViewerInvite readInvite(const json::object& object) {
    const std::string hash(RecordJson::string(RecordJson::required(object, "hash"), "hash"));
    if (!isLowerHexSHA256(hash)) throw DecodingError::dataCorrupted("the hash is not a lowercase hex SHA-256");
    return ViewerInvite{hash, readDate(object, "expires")};
}

ViewerPasskey readPasskey(const json::object& object) {
    ViewerPasskey passkey;
    passkey.credentialID = RecordJson::string(RecordJson::required(object, "id"), "id");
    passkey.publicKey = RecordJson::string(RecordJson::required(object, "public_key"), "public_key");
    if (const auto* transports = RecordJson::member(object, "transports")) {
        if (!transports->is_array())
            throw DecodingError::typeMismatch(
                std::string("Expected to decode an array for the key \u201Ctransports\u201D but found ") +
                jsonKindName(*transports) + " instead.");
        for (const auto& transport : transports->get_array())
            passkey.transports.emplace_back(RecordJson::string(transport, "transports"));
    }
    passkey.created = readDate(object, "created");
    return passkey;
}

// The object of a member that is present and not null.
const json::object* nestedObject(const json::object& object, std::string_view key) {
    const auto* value = RecordJson::member(object, key);
    if (!value) return nullptr;
    return &RecordJson::object(*value, key);
}

// A new token, its link and the invitation it stands for.
struct NewLink {
    ViewerInvite invite;
    boost::urls::url link;
};

NewLink newLink(const ViewerID& id, std::string_view pageHost, Timestamp now) {
    const std::string token = randomBase64URLToken(tokenBytes);
    return NewLink{ViewerInvite{ViewerInvite::tokenHash(token), now + ViewerInvite::lifetime},
                   ViewerInvitation::makeLink(pageHost, id, token)};
}

} // namespace

std::optional<ViewerID> ViewerID::make(std::string_view text) {
    const auto bytes = base64URLDecoded(text);
    if (!bytes || bytes->size() != idBytes) return std::nullopt;
    if (base64URLEncoded(*bytes) != text) return std::nullopt;
    return ViewerID(std::string(text));
}

ViewerID ViewerID::random() { return ViewerID(randomBase64URLToken(idBytes)); }

std::string ViewerInvite::tokenHash(std::string_view token) { return hexEncode(sha256(token)); }

const ObjectHeaders& Viewer::fileHeaders() {
    static const ObjectHeaders headers{"application/json", "no-cache", {}};
    return headers;
}

Viewer Viewer::fromJsonData(const Bytes& data) {
    const json::value value =
        RecordJson::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const json::object& object = RecordJson::object(value, "the viewer file");
    const std::int64_t version = RecordJson::integer(RecordJson::required(object, "version"), "version");
    if (version < fileVersion)
        throw QuarloError::metadata("The viewer file has version " + std::to_string(version) + ", which is not valid.");
    if (version > fileVersion)
        throw QuarloError::metadata("The viewer file has version " + std::to_string(version) +
                                    ", from a newer version of Quarlo. This app reads version " +
                                    std::to_string(fileVersion) + ". Update the app.");
    const std::string name(trimWhitespaceAndNewlines(RecordJson::string(RecordJson::required(object, "name"), "name")));
    if (name.empty()) throw DecodingError::dataCorrupted("the name is blank");
    const Timestamp created = readDate(object, "created");
    const json::object* invite = nestedObject(object, "invite");
    std::optional<ViewerInvite> readInviteValue;
    if (invite) readInviteValue = readInvite(*invite);
    const json::object* passkey = nestedObject(object, "passkey");
    std::optional<ViewerPasskey> readPasskeyValue;
    if (passkey) readPasskeyValue = readPasskey(*passkey);
    if (readInviteValue.has_value() == readPasskeyValue.has_value())
        throw DecodingError::dataCorrupted("the file must have an invite or a passkey, not both");
    return Viewer{name, created, readInviteValue ? Access(*readInviteValue) : Access(*readPasskeyValue)};
}

Bytes Viewer::jsonData() const {
    json::object object;
    object["version"] = fileVersion;
    object["name"] = name;
    object["created"] = iso8601Style().format(created);
    object["invite"] = nullptr;
    object["passkey"] = nullptr;
    if (const auto* invite = std::get_if<ViewerInvite>(&access)) {
        object["invite"] = json::object{{"hash", invite->hash}, {"expires", iso8601Style().format(invite->expires)}};
    } else {
        const auto& passkey = std::get<ViewerPasskey>(access);
        json::array transports;
        for (const auto& transport : passkey.transports) transports.emplace_back(transport);
        object["passkey"] = json::object{{"id", passkey.credentialID},
                                         {"public_key", passkey.publicKey},
                                         {"transports", std::move(transports)},
                                         {"created", iso8601Style().format(passkey.created)}};
    }
    const std::string text = writeJson(object, JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

boost::urls::url ViewerInvitation::makeLink(std::string_view pageHost, const ViewerID& id, std::string_view token) {
    return boost::urls::url("https://" + std::string(pageHost) + "/" + std::string(pathSegment) + "/" + id.text() +
                            "." + std::string(token));
}

std::string viewerKey(const ViewerID& id) { return SiteFolder::viewers() + id.text() + ".json"; }

Async<std::vector<StoredViewer>> listViewers(std::shared_ptr<Bucket> bucket) {
    const std::string& prefix = SiteFolder::viewers();
    const auto keys = co_await bucket->listKeys(prefix);
    std::vector<ViewerID> ids;
    for (const auto& key : keys) {
        constexpr std::string_view ending = ".json";
        if (key.size() < prefix.size() + ending.size() || key.compare(0, prefix.size(), prefix) != 0 ||
            key.compare(key.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        if (auto id =
                ViewerID::make(std::string_view(key).substr(prefix.size(), key.size() - prefix.size() - ending.size())))
            ids.push_back(std::move(*id));
    }
    std::vector<std::function<Async<std::optional<StoredViewer>>()>> reads;
    reads.reserve(ids.size());
    for (const auto& id : ids) reads.push_back([bucket, id]() { return readViewer(bucket, id); });
    auto found = co_await collectAll(std::move(reads));
    std::vector<StoredViewer> viewers;
    for (auto& viewer : found)
        if (viewer) viewers.push_back(std::move(*viewer));
    std::stable_sort(viewers.begin(), viewers.end(),
                     [](const StoredViewer& a, const StoredViewer& b) { return a.id.text() < b.id.text(); });
    co_return viewers;
}

Async<std::optional<StoredViewer>> readViewer(std::shared_ptr<Bucket> bucket, ViewerID id) {
    const auto object = co_await bucket->getTaggedObject(viewerKey(id));
    if (!object) co_return std::nullopt;
    std::optional<Viewer> viewer;
    try {
        viewer = Viewer::fromJsonData(object->data);
    } catch (const QuarloError&) {
    } catch (const DecodingError&) {
    } catch (const std::invalid_argument&) {}
    co_return StoredViewer{std::move(id), object->etag, std::move(viewer)};
}

Async<ViewerInvitation> inviteViewer(std::shared_ptr<Bucket> bucket, std::string name, std::string pageHost,
                                     Timestamp now) {
    const std::string trimmed(trimWhitespaceAndNewlines(name));
    if (trimmed.empty()) throw QuarloError::config("A viewer needs a name.");
    const ViewerID id = ViewerID::random();
    NewLink fresh = newLink(id, pageHost, now);
    Viewer viewer{trimmed, now, fresh.invite};
    const std::string etag = co_await writeViewer(bucket, viewer, id, WriteCondition::absent());
    co_return ViewerInvitation{StoredViewer{id, etag, std::move(viewer)}, std::move(fresh.link)};
}

Async<ViewerInvitation> renewViewerLink(std::shared_ptr<Bucket> bucket, StoredViewer stored, std::string pageHost,
                                        Timestamp now) {
    if (!stored.viewer)
        throw QuarloError::metadata("This viewer is from a newer version of Quarlo. Update the app to change it.");
    NewLink fresh = newLink(stored.id, pageHost, now);
    Viewer viewer = *stored.viewer;
    viewer.access = fresh.invite;
    std::exception_ptr failure;
    try {
        const std::string etag =
            co_await writeViewer(bucket, viewer, stored.id, WriteCondition::unchanged(stored.etag));
        co_return ViewerInvitation{StoredViewer{stored.id, etag, std::move(viewer)}, std::move(fresh.link)};
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure)) std::rethrow_exception(failure);
    // A write that landed although its answer was lost (or whose retry was refused): the file
    // holds exactly these bytes, with their new link, which is the one that now works.
    std::optional<TaggedObject> found;
    try {
        found = co_await bucket->getTaggedObject(viewerKey(stored.id));
    } catch (...) {
        std::rethrow_exception(failure);
    }
    if (!found || found->data != viewer.jsonData()) std::rethrow_exception(failure);
    co_return ViewerInvitation{StoredViewer{stored.id, found->etag, std::move(viewer)}, std::move(fresh.link)};
}

Async<void> removeViewer(std::shared_ptr<Bucket> bucket, StoredViewer viewer) {
    co_await bucket->send({.method = "DELETE", .key = viewerKey(viewer.id)});
}

Async<std::string> writeViewer(std::shared_ptr<Bucket> bucket, Viewer viewer, ViewerID id,
                               std::optional<WriteCondition> condition) {
    const auto etag = co_await bucket->putObject(viewerKey(id), RequestBody(viewer.jsonData()), Viewer::fileHeaders(),
                                                 std::move(condition));
    co_return etag.value_or("");
}

} // namespace QuarloCore
