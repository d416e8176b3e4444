#include "vimeo/vimeo_video.h"

#include "foundation/record_json.h"
#include "vimeo/vimeo_json.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace QuarloCore {

namespace {

using VimeoJson::lenient;

constexpr std::array<std::pair<VimeoVideo::Privacy::Case, std::string_view>, 7> privacyNames{{
    {VimeoVideo::Privacy::Case::anybody, "anybody"},
    {VimeoVideo::Privacy::Case::unlisted, "unlisted"},
    {VimeoVideo::Privacy::Case::disable, "disable"},
    {VimeoVideo::Privacy::Case::nobody, "nobody"},
    {VimeoVideo::Privacy::Case::contacts, "contacts"},
    {VimeoVideo::Privacy::Case::users, "users"},
    {VimeoVideo::Privacy::Case::password, "password"},
}};

// 0 for anybody, 1 for unlisted and disable, 2 for every other privacy.
int opennessClass(VimeoVideo::Privacy::Case value) {
    using Case = VimeoVideo::Privacy::Case;
    if (value == Case::anybody) return 0;
    if (value == Case::unlisted || value == Case::disable) return 1;
    return 2;
}

// width × height, saturated at the ends of the signed 64-bit range.
std::int64_t area(const PixelSize& size) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(size.width, size.height, &product))
        return (size.width < 0) == (size.height < 0) ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
    return product;
}

std::optional<std::string> lenientText(const json::object& object, std::string_view key) {
    return lenient([&] { return RecordJson::optionalString(object, key); });
}

std::optional<std::int64_t> lenientWholeNumber(const json::object& object, std::string_view key) {
    return lenient([&] { return RecordJson::optionalInteger(object, key); });
}

std::optional<bool> lenientBool(const json::object& object, std::string_view key) {
    const json::value* value = RecordJson::member(object, key);
    if (!value || !value->is_bool()) return std::nullopt;
    return value->get_bool();
}

std::optional<PixelSize> sizeOf(std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
    if (!width || !height) return std::nullopt;
    return PixelSize{*width, *height};
}

// A whole number from 0 to 2^64 - 1, however JSON wrote it.
std::optional<std::uint64_t> byteCount(const json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_uint64()) return value->get_uint64();
    if (value->is_int64()) {
        if (value->get_int64() < 0) return std::nullopt;
        return static_cast<std::uint64_t>(value->get_int64());
    }
    if (value->is_double()) {
        // Whole, greater than -1 and less than 2^64.
        const double number = value->get_double();
        if (!(number > -1) || !(number < 18446744073709551616.0) || number != std::trunc(number)) return std::nullopt;
        return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

// "privacy": each of "view" and "original_view" a text; a mistyped one spoils the object.
struct View {
    std::optional<std::string> view;
    std::optional<std::string> originalView;
};

std::optional<View> privacyView(const json::object& video) {
    return lenient([&]() -> std::optional<View> {
        const json::object* privacy = VimeoJson::optionalObject(video, "privacy");
        if (!privacy) return std::nullopt;
        return View{RecordJson::optionalString(*privacy, "view"),
                    RecordJson::optionalString(*privacy, "original_view")};
    });
}

// "transcode"."status", when the transcode object reads.
std::optional<std::string> transcodeStatus(const json::object& video) {
    return lenient([&]() -> std::optional<std::string> {
        const json::object* transcode = VimeoJson::optionalObject(video, "transcode");
        if (!transcode) return std::nullopt;
        return RecordJson::optionalString(*transcode, "status");
    });
}

std::optional<VimeoImage> pictureSize(const json::value& value) {
    const json::object& size = RecordJson::object(value, "a picture size");
    const auto width = RecordJson::optionalInteger(size, "width");
    const auto height = RecordJson::optionalInteger(size, "height");
    auto link = VimeoJson::optionalLink(size, "link");
    if (!width || !height || !link) return std::nullopt;
    return VimeoImage{std::move(*link), PixelSize{*width, *height}};
}

// The largest picture of "pictures"."sizes"; the earlier one of equal areas.
std::optional<VimeoImage> largestPicture(const json::object& video) {
    const auto candidates = lenient([&]() -> std::optional<std::vector<std::optional<VimeoImage>>> {
        const json::object* pictures = VimeoJson::optionalObject(video, "pictures");
        if (!pictures) return std::nullopt;
        const json::array* sizes = VimeoJson::optionalArray(*pictures, "sizes");
        if (!sizes) return std::vector<std::optional<VimeoImage>>{};
        return VimeoJson::readableEntries(*sizes, pictureSize);
    });
    if (!candidates) return std::nullopt;
    std::optional<VimeoImage> largest;
    for (const auto& candidate : *candidates) {
        if (!candidate) continue;
        if (!largest || area(candidate->size) > area(largest->size)) largest = candidate;
    }
    return largest;
}

std::int64_t textTrackTotal(const json::object& video) {
    const auto total = lenient([&]() -> std::optional<std::int64_t> {
        const json::object* metadata = VimeoJson::optionalObject(video, "metadata");
        const json::object* connections = metadata ? VimeoJson::optionalObject(*metadata, "connections") : nullptr;
        const json::object* tracks = connections ? VimeoJson::optionalObject(*connections, "texttracks") : nullptr;
        if (!tracks) return std::nullopt;
        return RecordJson::optionalInteger(*tracks, "total");
    });
    return total.value_or(0);
}

std::optional<std::string> parentFolderName(const json::object& video) {
    auto name = lenient([&]() -> std::optional<std::string> {
        const json::object* folder = VimeoJson::optionalObject(video, "parent_folder");
        if (!folder) return std::nullopt;
        return RecordJson::optionalString(*folder, "name");
    });
    if (name && name->empty()) return std::nullopt;
    return name;
}

} // namespace

// ---- Privacy ------------------------------------------------------------------------------

VimeoVideo::Privacy VimeoVideo::Privacy::other(std::string text) {
    Privacy privacy;
    privacy.otherText_ = std::move(text);
    return privacy;
}

VimeoVideo::Privacy VimeoVideo::Privacy::fromRawValue(std::string_view text) {
    for (const auto& [value, name] : privacyNames)
        if (name == text) return Privacy(value);
    return other(std::string(text));
}

std::string VimeoVideo::Privacy::rawValue() const {
    for (const auto& [value, name] : privacyNames)
        if (value == case_) return std::string(name);
    return otherText_;
}

bool VimeoVideo::Privacy::limitsViewers() const { return opennessClass(case_) == 2; }

bool VimeoVideo::Privacy::isLessOpen(const Privacy& than) const {
    return opennessClass(than.case_) < opennessClass(case_);
}

// ---- Decoding -----------------------------------------------------------------------------

bool VimeoFile::isSource() const { return quality == "source" || rendition == "source"; }

VimeoAccount VimeoAccount::fromJson(const json::value& value) {
    const json::object& object = RecordJson::object(value, "an account");
    VimeoAccount account;
    const auto uri = lenientText(object, "uri");
    constexpr std::string_view users = "/users/";
    if (uri && uri->starts_with(users)) account.id = uri->substr(users.size());
    account.name = lenientText(object, "name").value_or("");
    account.link = lenient([&] { return VimeoJson::optionalLink(object, "link"); });
    account.plan = lenientText(object, "account");
    return account;
}

VimeoDownload VimeoDownload::fromJson(const json::value& value) {
    const json::object& object = RecordJson::object(value, "a download");
    VimeoDownload download;
    download.file.size = sizeOf(lenientWholeNumber(object, "width"), lenientWholeNumber(object, "height"));
    download.file.byteCount = byteCount(RecordJson::member(object, "size"));
    download.file.quality = lenientText(object, "quality");
    download.file.rendition = lenientText(object, "rendition");
    RecordJson::required(object, "link");
    download.link = *VimeoJson::optionalLink(object, "link");
    download.expires = lenient([&] { return VimeoJson::optionalDate(object, "expires"); });
    return download;
}

std::optional<VimeoDownload> VimeoDownload::preferred(const std::vector<VimeoDownload>& downloads) {
    if (downloads.empty()) return std::nullopt;
    for (const auto& download : downloads)
        if (download.isSource()) return download;
    auto key = [](const VimeoDownload& download) {
        return std::pair(download.file.size ? area(*download.file.size) : 0, download.file.byteCount.value_or(0));
    };
    const VimeoDownload* choice = &downloads.front();
    for (const auto& candidate : downloads)
        if (key(candidate) > key(*choice)) choice = &candidate;
    return *choice;
}

std::optional<std::string> VimeoVideo::videoID(std::string_view uri) {
    constexpr std::string_view videos = "/videos/";
    if (!uri.starts_with(videos)) return std::nullopt;
    std::string_view id = uri.substr(videos.size());
    id = id.substr(0, id.find(':'));
    if (id.empty()) return std::nullopt;
    for (char c : id)
        if (c < '0' || c > '9') return std::nullopt;
    return std::string(id);
}

VimeoVideo VimeoVideo::fromJson(const json::value& value) {
    const json::object& object = RecordJson::object(value, "a video");
    const std::string uri(RecordJson::string(RecordJson::required(object, "uri"), "uri"));
    auto id = videoID(uri);
    if (!id) throw DecodingError::dataCorrupted("“" + uri + "” is not the URI of a video");

    VimeoVideo video;
    video.id = std::move(*id);
    video.title = lenientText(object, "name").value_or("");
    video.description = lenientText(object, "description");
    video.link = lenient([&] { return VimeoJson::optionalLink(object, "link"); });
    video.duration = lenient([&] { return RecordJson::optionalNumber(object, "duration"); });
    video.size = sizeOf(lenientWholeNumber(object, "width"), lenientWholeNumber(object, "height"));
    video.created = lenient([&] { return VimeoJson::optionalDate(object, "created_time"); });

    const auto view = privacyView(object);
    const std::optional<std::string> shownView = view ? view->view : std::nullopt;
    const std::optional<std::string> privacyText =
        view ? (view->originalView ? view->originalView : view->view) : std::nullopt;
    video.privacy = Privacy::fromRawValue(privacyText.value_or(""));

    if (const auto transcode = transcodeStatus(object))
        video.isReady = *transcode == "complete";
    else
        video.isReady = lenientText(object, "status") == "available";

    video.thumbnail = largestPicture(object);
    const auto downloads = lenient([&]() -> std::optional<std::vector<VimeoDownload>> {
        const json::array* list = VimeoJson::optionalArray(object, "download");
        if (!list) return std::nullopt;
        return VimeoJson::readableEntries(*list, VimeoDownload::fromJson);
    });
    if (downloads)
        if (auto chosen = VimeoDownload::preferred(*downloads)) video.file = std::move(chosen->file);
    video.textTrackCount = textTrackTotal(object);
    video.folderName = parentFolderName(object);
    video.isInColdStorage = lenientBool(object, "is_cold_storage").value_or(shownView == "cold_storage");
    return video;
}

} // namespace QuarloCore
