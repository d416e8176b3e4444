#include "services/library_values.h"

#include "common/text.h"
#include "library/iso8601_style.h"

#include <QCoreApplication>

#include <unicode/numberformatter.h>

#include <charconv>

namespace Quarlo {

namespace {

std::string grouped(std::int64_t number, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str())).formatInt(number, status);
    std::string text;
    if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(text);
    return U_SUCCESS(status) ? text : std::to_string(number);
}

std::string localized(const char* key, std::initializer_list<std::string> values) {
    QString text = tr(key);
    for (const auto& value : values) {
        const auto at = text.indexOf(QStringLiteral("%@"));
        if (at < 0) break;
        text.replace(at, 2, QString::fromStdString(value));
    }
    return text.toStdString();
}

// The shortest decimal form that reads back to the same double, with ".0" for whole numbers.
std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eE") == std::string::npos && text.find_first_of("0123456789") != std::string::npos)
        text += ".0";
    return text;
}

} // namespace

const VideoRecord* LibraryEntry::MetadataFile::record() const {
    const auto* valid = std::get_if<Valid>(&value);
    return valid ? &valid->record : nullptr;
}

LibraryEntry LibraryEntry::make(std::string folder, std::string prefix, MetadataFile metadata, bool isComplete) {
    auto hls = prefix + "master.m3u8";
    auto dash = prefix + "manifest.mpd";
    return LibraryEntry{std::move(folder), std::move(prefix), std::move(metadata),
                        isComplete,        std::move(hls),    std::move(dash)};
}

bool LibraryEntry::needsNewLink(Visibility visibility) const {
    if (!isComplete || visibility != Visibility::unlisted) return false;
    if (std::holds_alternative<MetadataFile::Unreadable>(metadataFile.value)) return false;
    const auto* record = metadataFile.record();
    return !record || record->details.visibility() == Visibility::public_;
}

std::string LibraryEntry::displayTitle() const {
    const auto* record = metadataFile.record();
    return record && !record->details.title().empty() ? record->details.title() : folder;
}

std::optional<std::string> LibraryEntry::embedCode(const SiteSettings& site) const {
    if (!isComplete) return std::nullopt;
    const auto* record = metadataFile.record();
    return Quarlo::embedCode(site.embedURL(prefix), displayTitle(), record ? record->size : std::nullopt);
}

const std::vector<std::string>& LibraryEntry::exportHeader() {
    static const std::vector<std::string> header{
        "Folder",    "Title",   "Reference", "Description",    "Visibility", "Page URL",
        "Media URL", "HLS URL", "DASH URL",  "Poster URL",     "Duration",   "Width",
        "Height",    "Created", "Updated",   "Audio Loudness", "Has Audio",  "Embed Code"};
    return header;
}

std::vector<std::string> LibraryEntry::exportRow(const SiteSettings& site) const {
    const auto* record = metadataFile.record();
    const auto links = VideoLinks::make(site, prefix, hlsKey, dashKey);
    std::string visibility;
    if (record)
        visibility = toString(record->details.visibility());
    else if (std::holds_alternative<MetadataFile::Missing>(metadataFile.value))
        visibility = "public";
    std::string poster;
    if (record && record->poster) {
        boost::urls::url url;
        url.set_scheme("https");
        url.set_encoded_host(site.mediaHost.name());
        url.set_path("/" + prefix + "poster.jpg");
        poster = std::string(url.buffer());
    }
    std::string loudness, hasAudio;
    if (record && record->audio) {
        if (const auto* track = std::get_if<VideoAudio::Track>(&record->audio->value)) {
            hasAudio = "true";
            if (track->loudness) loudness = std::string(toString(*track->loudness));
        } else {
            hasAudio = "false";
        }
    }
    const auto& iso = QuarloCore::iso8601Style();
    return {
        prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1),
        displayTitle(),
        record ? record->details.reference().value_or("") : "",
        record ? record->details.description().value_or("") : "",
        visibility,
        std::string(links.page.buffer()),
        std::string(links.media.buffer()),
        std::string(links.hls.buffer()),
        std::string(links.dash.buffer()),
        poster,
        record && record->duration ? shortestDecimal(*record->duration) : "",
        record && record->size ? std::to_string(record->size->width) : "",
        record && record->size ? std::to_string(record->size->height) : "",
        record ? iso.format(record->created) : "",
        record ? iso.format(record->updated) : "",
        loudness,
        hasAudio,
        embedCode(site).value_or(""),
    };
}

std::vector<std::vector<std::string>> LibraryEntry::exportRows(const std::vector<LibraryEntry>& entries,
                                                               const SiteSettings& site) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& entry : entries)
        if (entry.isComplete) rows.push_back(entry.exportRow(site));
    return rows;
}

std::string LibraryReadProgress::text(const std::string& locale) const {
    if (const auto* listing = std::get_if<Listing>(&value)) {
        if (listing->folders == 0) return localized("Reading the list of videos…", {});
        if (listing->folders == 1) return localized("Found 1 video…", {});
        return localized("Found %@ videos…", {grouped(listing->folders, locale)});
    }
    const auto& reading = std::get<Reading>(value);
    return localized("Read %@ of %@ videos", {grouped(reading.read, locale), grouped(reading.total, locale)});
}

} // namespace Quarlo
