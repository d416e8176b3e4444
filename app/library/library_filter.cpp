#include "library/library_filter.h"

#include "media/ladder.h"
#include "platform/unicode.h"

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <memory>

namespace Quarlo {

namespace {

// The collator of the current locale at primary strength: case and diacritics ignored. One per
// thread, made again when the locale changes.
icu::RuleBasedCollator* searchCollator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    thread_local std::string madeFor;
    const auto locale = QLocale().name().toStdString();
    if (!collator || madeFor != locale) {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status)) collator.reset();
        if (collator) collator->setStrength(icu::Collator::PRIMARY);
        madeFor = locale;
    }
    return dynamic_cast<icu::RuleBasedCollator*>(collator.get());
}

// Whether `text` contains `pattern` (not empty) under the locale's search.
bool containsLoosely(const std::string& text, const icu::UnicodeString& pattern) {
    if (text.empty()) return false;
    const auto target = icu::UnicodeString::fromUTF8(text);
    auto* collator = searchCollator();
    if (!collator) return icu::UnicodeString(target).foldCase().indexOf(icu::UnicodeString(pattern).foldCase()) >= 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(pattern, target, collator, nullptr, status);
    if (U_FAILURE(status)) return false;
    const auto at = search.first(status);
    return U_SUCCESS(status) && at != USEARCH_DONE;
}

} // namespace

std::vector<LibraryEntry> LibraryFilter::apply(const std::vector<LibraryEntry>& entries) const {
    const std::string trimmed(QuarloCore::trimWhitespaceAndNewlines(query));
    std::vector<LibraryEntry> matching;
    for (const auto& entry : entries)
        if (matches(entry, trimmed)) matching.push_back(entry);
    return matching;
}

bool LibraryFilter::matches(const LibraryEntry& entry, const std::string& trimmedQuery) const {
    const auto* record = entry.metadataFile.record();
    const bool missing = std::holds_alternative<LibraryEntry::MetadataFile::Missing>(entry.metadataFile.value);
    if (visibility) {
        if (record ? record->details.visibility() != *visibility : !(missing && *visibility == Visibility::public_))
            return false;
    }
    if (audioLoudness) {
        std::optional<AudioLoudness> loudness;
        if (record) {
            if (!record->audio)
                loudness = AudioLoudness::broadcast;
            else if (const auto* track = std::get_if<VideoAudio::Track>(&record->audio->value))
                loudness = track->loudness;
        } else if (missing) {
            loudness = AudioLoudness::broadcast;
        }
        if (loudness != audioLoudness) return false;
    }
    if (resolution) {
        if (!record || !record->size) return false;
        const auto rungs = QuarloCore::Ladder::rungsForSource(static_cast<int>(record->size->width),
                                                              static_cast<int>(record->size->height));
        if (rungs.empty() || rungs.front().height != resolution->height) return false;
    }
    if (trimmedQuery.empty()) return true;
    const auto pattern = icu::UnicodeString::fromUTF8(trimmedQuery);
    const std::string reference = record ? record->details.reference().value_or("") : "";
    return containsLoosely(entry.displayTitle(), pattern) || containsLoosely(entry.folder, pattern) ||
           containsLoosely(reference, pattern);
}

} // namespace Quarlo
