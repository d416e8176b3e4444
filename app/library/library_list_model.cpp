// The library's list model: the rows from the listing, and poster thumbnails on demand.
#include "library/library_list_model.h"

#include <QImage>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace Quarlo {

LibraryListModel::LibraryListModel(LibraryModel* library, QObject* parent)
    : KeyedRowModel([](const LibraryEntry& entry) { return entry.prefix; }, parent), library_(library) {
    connect(library_, &LibraryModel::listingChanged, this, [this] {
        failedThumbnails_.clear();
        update();
    });
    update();
}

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
    std::vector<LibraryEntry> entries;
    if (const auto& listing = library_->listing()) {
        entries = filter_ == LibraryFilter{} ? listing->entries : filter_.apply(listing->entries);
        if (order_)
            std::stable_sort(entries.begin(), entries.end(), [order = *order_](const auto& left, const auto& right) {
                return areInIncreasingOrder(order, left, right);
            });
    }
    setRows(std::move(entries));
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
    if (auto image = library_->storedThumbnail(*key)) return std::move(*image);
    // Asking for the picture is what starts its load: data() is const only to its callers.
    if (!loadingThumbnails_.contains(*key) && !failedThumbnails_.contains(*key))
        const_cast<LibraryListModel*>(this)->loadThumbnail(entry, *key);
    return {};
}

void LibraryListModel::loadThumbnail(const LibraryEntry& entry, const std::string& key) {
    loadingThumbnails_.insert(key);
    library_->thumbnail(entry, [self = QPointer(this), prefix = entry.prefix, key](std::optional<QImage> image) {
        if (self) self->thumbnailArrived(prefix, key, image.has_value());
    });
}

void LibraryListModel::thumbnailArrived(const std::string& prefix, const std::string& key, bool loaded) {
    loadingThumbnails_.erase(key);
    if (!loaded) {
        failedThumbnails_.insert(key);
        return;
    }
    // The row may have moved, or left, or now show another poster, while the load ran.
    const auto shownAt = indexOf(prefix);
    if (!shownAt || LibraryModel::thumbnailKey(at(*shownAt)) != key) return;
    notifyRowsChanged(*shownAt, *shownAt, {Qt::DecorationRole});
}

} // namespace Quarlo
