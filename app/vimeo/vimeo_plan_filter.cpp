#include "vimeo/vimeo_plan_filter.h"

#include "common/text.h"
#include "platform/unicode.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace Quarlo {

std::vector<VimeoEntryComparator> withFirstComparator(std::vector<VimeoEntryComparator> order,
                                                      const VimeoEntryComparator& first) {
    std::erase_if(order, [&](const VimeoEntryComparator& comparator) { return comparator.key == first.key; });
    order.insert(order.begin(), first);
    return order;
}

namespace {

// Compatibility decomposition without its non-spacing marks, case-folded: the form in which a
// search ignores letter case, accents and character width.
QString searchForm(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) kept.append(c);
    return kept.toCaseFolded();
}

bool hasLocalFile(const VimeoPlanEntry& entry, const std::map<std::string, std::filesystem::path>& chosenFiles) {
    return chosenFiles.contains(entry.id) || std::holds_alternative<VimeoFileMatch::Matched>(entry.fileMatch.value);
}

bool passesSite(std::optional<VimeoPlanFilter::Site> site, const VimeoPlanEntry& entry) {
    if (!site) return true;
    switch (*site) {
    case VimeoPlanFilter::Site::imported: return entry.decision.isImported();
    case VimeoPlanFilter::Site::notImported: return !entry.decision.isImported();
    case VimeoPlanFilter::Site::otherAudioLoudness:
        return entry.audioLoudness && *entry.audioLoudness != entry.siteAudioLoudness;
    }
    return false;
}

bool passesFiles(std::optional<VimeoPlanFilter::Files> files, const VimeoPlanEntry& entry,
                 const std::map<std::string, std::filesystem::path>& chosenFiles) {
    if (!files) return true;
    if (std::holds_alternative<VimeoPlanDecision::NotReady>(entry.decision.value)) return false;
    const bool hasFile = hasLocalFile(entry, chosenFiles) || !entry.vimeoFile.isNone();
    return *files == VimeoPlanFilter::Files::withFiles ? hasFile : !hasFile;
}

// Sorts `entries` by `order`, the first comparator deciding and the later ones breaking its
// ties; entries equal in every comparator keep their order. The texts that the title and
// privacy comparators compare are made into collation keys once per entry.
void sortEntries(std::vector<const VimeoPlanEntry*>& entries, const std::vector<VimeoEntryComparator>& order) {
    if (order.empty() || entries.size() < 2) return;
    // The C locale compares code points; digits are compared as numbers in every other one.
    QCollator collator{QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto uses = [&](VimeoEntryComparator::Key key) {
        return std::any_of(order.begin(), order.end(), [&](const VimeoEntryComparator& c) { return c.key == key; });
    };
    struct Sorted {
        const VimeoPlanEntry* entry;
        std::optional<QCollatorSortKey> title;
        std::optional<QCollatorSortKey> privacy;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(entries.size());
    const bool byTitle = uses(VimeoEntryComparator::Key::title);
    const bool byPrivacy = uses(VimeoEntryComparator::Key::privacy);
    std::map<std::string, QCollatorSortKey> privacyKeys; // a plan has few privacy values
    for (const VimeoPlanEntry* entry : entries) {
        Sorted item{entry, std::nullopt, std::nullopt};
        if (byTitle) item.title = collator.sortKey(qText(entry->title));
        if (byPrivacy) {
            auto found = privacyKeys.find(entry->privacy);
            if (found == privacyKeys.end())
                found = privacyKeys.emplace(entry->privacy, collator.sortKey(qText(vimeoPrivacyTitle(entry->privacy))))
                            .first;
            item.privacy = found->second;
        }
        sorted.push_back(std::move(item));
    }
    const auto compare = [](const VimeoEntryComparator& comparator, const Sorted& a, const Sorted& b) -> int {
        int result = 0;
        switch (comparator.key) {
        case VimeoEntryComparator::Key::title: result = a.title->compare(*b.title); break;
        case VimeoEntryComparator::Key::date: {
            const auto ordering = sortDate(*a.entry) <=> sortDate(*b.entry);
            result = ordering < 0 ? -1 : ordering > 0 ? 1 : 0;
            break;
        }
        case VimeoEntryComparator::Key::privacy: result = a.privacy->compare(*b.privacy); break;
        case VimeoEntryComparator::Key::subtitles: result = subtitlesRank(*a.entry) - subtitlesRank(*b.entry); break;
        case VimeoEntryComparator::Key::file: result = fileRank(*a.entry) - fileRank(*b.entry); break;
        }
        return comparator.ascending ? result : -result;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Sorted& a, const Sorted& b) {
        for (const auto& comparator : order)
            if (const int result = compare(comparator, a, b); result != 0) return result < 0;
        return false;
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) entries[i] = sorted[i].entry;
}

} // namespace

const std::vector<VimeoPlanFilter::Choice>& VimeoPlanFilter::Choice::all() {
    static const std::vector<Choice> choices{site(Site::imported), site(Site::notImported),
                                             site(Site::otherAudioLoudness), files(Files::withFiles),
                                             files(Files::missingFiles)};
    return choices;
}

std::string VimeoPlanFilter::Choice::title() const {
    if (const auto* site = std::get_if<Site>(&value)) {
        switch (*site) {
        case Site::imported: return modelText("Imported");
        case Site::notImported: return modelText("Not Imported");
        case Site::otherAudioLoudness: return modelText("Different Audio Loudness");
        }
    }
    return std::get<Files>(value) == Files::withFiles ? modelText("With Files") : modelText("Missing Files");
}

std::string VimeoPlanFilter::Choice::emptyTitle() const {
    if (const auto* site = std::get_if<Site>(&value)) {
        switch (*site) {
        case Site::imported: return modelText("No Imported Videos");
        case Site::notImported: return modelText("No Videos to Import");
        case Site::otherAudioLoudness: return modelText("No Videos with a Different Audio Loudness");
        }
    }
    return std::get<Files>(value) == Files::withFiles ? modelText("No Videos with Files")
                                                      : modelText("No Videos Missing Files");
}

std::int64_t VimeoPlanFilter::Counts::count(const Choice& choice) const {
    auto found = choices.find(choice);
    return found == choices.end() ? 0 : found->second;
}

std::string VimeoPlanFilter::emptyTitle() const {
    if (site && files) return modelText("No Matching Videos");
    if (site) return Choice::site(*site).emptyTitle();
    if (files) return Choice::files(*files).emptyTitle();
    return modelText("No Videos");
}

VimeoPlanFilter VimeoPlanFilter::toggling(const Choice& choice) const {
    VimeoPlanFilter next = *this;
    if (const auto* s = std::get_if<Site>(&choice.value))
        next.site = site == *s ? std::nullopt : std::optional(*s);
    else {
        const auto f = std::get<Files>(choice.value);
        next.files = files == f ? std::nullopt : std::optional(f);
    }
    return next;
}

bool VimeoPlanFilter::matches(const VimeoPlanEntry& entry,
                              const std::map<std::string, std::filesystem::path>& chosenFiles) const {
    return passesSite(site, entry) && passesFiles(files, entry, chosenFiles);
}

std::vector<const VimeoPlanEntry*> entriesInPlace(const std::vector<VimeoPlanEntry>& entries) {
    std::vector<const VimeoPlanEntry*> pointers;
    pointers.reserve(entries.size());
    for (const auto& entry : entries) pointers.push_back(&entry);
    return pointers;
}

VimeoPlanFilter::Counts VimeoPlanFilter::counts(const std::vector<VimeoPlanEntry>& entries,
                                                const VimeoSelection& selection) const {
    return countsInPlace(entriesInPlace(entries), selection);
}

VimeoPlanFilter::Counts VimeoPlanFilter::countsInPlace(const std::vector<const VimeoPlanEntry*>& entries,
                                                       const VimeoSelection& selection) const {
    Counts counts;
    counts.all = static_cast<std::int64_t>(entries.size());
    for (const auto& choice : Choice::all()) {
        VimeoPlanFilter filter = *this;
        if (const auto* s = std::get_if<Site>(&choice.value))
            filter.site = *s;
        else
            filter.files = std::get<Files>(choice.value);
        counts.choices[choice] = std::count_if(entries.begin(), entries.end(), [&](const VimeoPlanEntry* entry) {
            return filter.matches(*entry, selection.files);
        });
    }
    return counts;
}

std::vector<VimeoPlanEntry> VimeoPlanFilter::entriesToSelect(const std::vector<VimeoPlanEntry>& entries) const {
    std::vector<VimeoPlanEntry> kept;
    const auto found = entriesToSelectInPlace(entries);
    kept.reserve(found.size());
    for (const VimeoPlanEntry* entry : found) kept.push_back(*entry);
    return kept;
}

std::vector<const VimeoPlanEntry*>
VimeoPlanFilter::entriesToSelectInPlace(const std::vector<VimeoPlanEntry>& entries) const {
    return entriesToSelectInPlace(entriesInPlace(entries));
}

std::vector<const VimeoPlanEntry*>
VimeoPlanFilter::entriesToSelectInPlace(std::vector<const VimeoPlanEntry*> entries) const {
    std::vector<const VimeoPlanEntry*> kept = std::move(entries);
    if (site == Site::imported || site == Site::otherAudioLoudness) return kept;
    std::erase_if(kept, [](const VimeoPlanEntry* entry) { return entry->decision.isImported(); });
    return kept;
}

std::chrono::system_clock::time_point sortDate(const VimeoPlanEntry& entry) {
    return entry.created.value_or(std::chrono::system_clock::time_point::min());
}

int subtitlesRank(const VimeoPlanEntry& entry) {
    return std::visit(
        [](const auto& subtitles) {
            using T = std::decay_t<decltype(subtitles)>;
            if constexpr (std::is_same_v<T, VimeoSubtitles::MadeByPerson>)
                return 0;
            else if constexpr (std::is_same_v<T, VimeoSubtitles::AutoGenerated>)
                return 1;
            else if constexpr (std::is_same_v<T, VimeoSubtitles::NotRead>)
                return 2;
            else
                return 3;
        },
        entry.subtitles.value);
}

int fileRank(const VimeoPlanEntry& entry) {
    const auto& match = entry.fileMatch.value;
    if (const auto* matched = std::get_if<VimeoFileMatch::Matched>(&match)) return matched->differences.empty() ? 3 : 2;
    if (!entry.vimeoFile.isNone()) return 4;
    return std::holds_alternative<VimeoFileMatch::NoFile>(match) ? 1 : 0;
}

std::string vimeoPrivacyTitle(const std::string& privacy) {
    static const std::pair<const char*, const char*> titles[] = {
        {"anybody", "Anyone"},    {"unlisted", "Unlisted"},         {"disable", "Hidden from Vimeo"},
        {"nobody", "Only me"},    {"contacts", "My contacts"},      {"users", "Vimeo members"},
        {"password", "Password"}, {"cold_storage", "Cold storage"},
    };
    for (const auto& [value, title] : titles)
        if (privacy == value) return modelText(title);
    return privacy;
}

const VimeoShownEntries::Entries& VimeoShownEntries::update(const std::vector<VimeoPlanEntry>& entries,
                                                            std::uint64_t version, const std::string& search,
                                                            const VimeoPlanFilter& filter,
                                                            const VimeoSelection& selection,
                                                            const std::vector<VimeoEntryComparator>& sortOrder) {
    // The list is known by where it is and its version: a long plan is neither copied nor compared.
    std::string trimmed(QuarloCore::trimWhitespaceAndNewlines(search));
    if (input_ && input_->entries == &entries && input_->version == version && input_->search == trimmed &&
        input_->filter == filter && input_->chosenFiles == selection.files && input_->sortOrder == sortOrder)
        return entries_;
    input_ = Input{&entries, version, std::move(trimmed), filter, selection.files, sortOrder};
    const Input& in = *input_;
    ++generation_;

    // The entries are searched, filtered and sorted where they are.
    std::vector<const VimeoPlanEntry*> searched;
    searched.reserve(entries.size());
    if (in.search.empty()) {
        for (const auto& entry : entries) searched.push_back(&entry);
    } else {
        const QString needle = searchForm(qText(in.search));
        for (const auto& entry : entries)
            if (searchForm(qText(entry.title)).contains(needle)) searched.push_back(&entry);
    }
    filterCounts_ = in.filter.countsInPlace(searched, selection);

    Entries shown;
    shown.reserve(searched.size());
    for (const VimeoPlanEntry* entry : searched)
        if (in.filter.matches(*entry, in.chosenFiles)) shown.push_back(entry);
    sortEntries(shown, in.sortOrder);
    entries_ = std::move(shown);
    return entries_;
}

} // namespace Quarlo
