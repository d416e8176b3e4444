// The library's list model: the rows from the listing, and poster thumbnails on demand.
#include "library/library_list_model.h"

#include "platform/unicode.h"

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Quarlo {

LibraryListModel::LibraryListModel(LibraryModel* library, std::optional<LibraryOrder> order, QObject* parent)
    : KeyedRowModel([](const LibraryEntry& entry) { return entry.prefix; }, parent), library_(library), order_(order) {
    connect(library_, &LibraryModel::listingChanged, this, [this] { update(); });
    update();
}

LibraryListModel::~LibraryListModel() { releaseRowsGradually(); }

void LibraryListModel::setOrder(std::optional<LibraryOrder> order) {
    if (order_ == order) return;
    order_ = order;
    update();
}

void LibraryListModel::setFilter(LibraryFilter filter) {
    if (filter_ == filter) return;
    filter_ = std::move(filter);
    update();
}

void LibraryListModel::update() {
    ++generation_;
    pending_.clear();
    // The order is found over the listing's places, so that each shown entry is copied once.
    std::vector<std::size_t> shown;
    const auto& listing = library_->listing();
    if (listing) {
        const auto& entries = listing->entries;
        shown.reserve(entries.size());
        const bool all = filter_ == LibraryFilter{};
        const std::string query(QuarloCore::trimWhitespaceAndNewlines(filter_.query));
        for (std::size_t place = 0; place < entries.size(); ++place)
            if (all || filter_.matches(entries[place], query)) shown.push_back(place);
        if (order_) shown = sortedPlaces(*order_, entries, std::move(shown));
    }
    const auto copies = [&](std::size_t from, std::size_t to) {
        std::vector<LibraryEntry> rows;
        rows.reserve(to - from);
        for (std::size_t at = from; at < to; ++at) rows.push_back(listing->entries[shown[at]]);
        return rows;
    };
    const auto first = static_cast<std::size_t>(firstBatch);
    if (size() > 0 || shown.size() <= first) {
        setRows(copies(0, shown.size()));
        return;
    }
    setRows(copies(0, first));
    reserveRows(shown.size());
    pending_.assign(shown.begin() + static_cast<std::ptrdiff_t>(first), shown.end());
    appendLater();
}

void LibraryListModel::appendLater() {
    // A timer, not a posted call: the event loop runs everything posted meanwhile (the paint of
    // the part just added among it) before its next turn, and the parts must fall in turns
    // of their own.
    QTimer::singleShot(1, this, [this, generation = generation_] {
        if (generation == generation_) appendPending();
    });
}

void LibraryListModel::appendPending() {
    const auto& listing = library_->listing();
    if (!listing || pending_.empty()) return;
    const std::size_t count = std::min(pending_.size(), static_cast<std::size_t>(insertionBatch));
    std::vector<LibraryEntry> rows;
    rows.reserve(count);
    for (std::size_t at = 0; at < count; ++at) rows.push_back(listing->entries[pending_[at]]);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    appendRows(std::move(rows));
    if (!pending_.empty()) appendLater();
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& shown = at(index.row());
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(shown.displayTitle());
    case Qt::DecorationRole: return decoration(shown);
    case EntryRole: return QVariant::fromValue(&shown);
    default: return {};
    }
}

QVariant LibraryListModel::decoration(const LibraryEntry& entry) const {
    const auto key = LibraryModel::thumbnailKey(entry);
    if (!key) return {};
    auto image = library_->storedThumbnail(*key);
    // Asking for the picture is what starts its load: data() is const only to its callers.
    if (!(image && library_->storedThumbnailCovers(*key, thumbnailSize_)) && !loadingThumbnails_.contains(*key) &&
        !library_->thumbnailFailed(*key))
        const_cast<LibraryListModel*>(this)->loadThumbnail(entry, *key);
    if (image) return std::move(*image);
    return {};
}

void LibraryListModel::loadThumbnail(const LibraryEntry& entry, const std::string& key) {
    loadingThumbnails_.insert(key);
    library_->thumbnail(
        entry,
        [self = QPointer(this), prefix = entry.prefix, key](std::optional<QImage> image) {
            if (self) self->thumbnailArrived(prefix, key, image.has_value());
        },
        LibraryModel::ThumbnailDemand::row, thumbnailSize_);
}

void LibraryListModel::setRowsOnScreen(int first, int last) {
    std::vector<std::string> keys;
    first = std::max(first, 0);
    last = std::min(last, size() - 1);
    for (int row = first; row <= last; ++row)
        if (auto key = LibraryModel::thumbnailKey(at(row))) keys.push_back(std::move(*key));
    // The loads of rows that left are dropped, unanswered: those rows ask again when they return.
    const std::set<std::string> shown(keys.begin(), keys.end());
    std::erase_if(loadingThumbnails_, [&](const std::string& key) { return !shown.contains(key); });
    library_->setThumbnailRowsOnScreen(keys);
}

void LibraryListModel::thumbnailArrived(const std::string& prefix, const std::string& key, bool loaded) {
    loadingThumbnails_.erase(key);
    if (!loaded) return;
    // The row may have moved, or left, or now show another poster, while the load ran.
    const auto shownAt = indexOf(prefix);
    if (!shownAt || LibraryModel::thumbnailKey(at(*shownAt)) != key) return;
    notifyRowsChanged(*shownAt, *shownAt, {Qt::DecorationRole});
}

} // namespace Quarlo
