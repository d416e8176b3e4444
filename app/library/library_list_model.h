// The item model of the library window's list and tiles: the listed videos in the chosen order
// and filter, kept in place as the listing changes, with their poster thumbnails loaded as the
// view asks for them.
#pragma once

#include "common/keyed_row_model.h"
#include "library/library_filter.h"
#include "library/library_model.h"
#include "library/library_order.h"

#include <QAbstractListModel>
#include <QSize>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Quarlo {

// One row per video, keyed by the entry's prefix (one folder per prefix in a listing).
class LibraryListModel : public KeyedRowModel<LibraryEntry, std::string> {
    Q_OBJECT

public:
    enum Role {
        // The row's entry as a `const LibraryEntry*`, for delegates and views behind a proxy:
        // valid until the rows next change, so read it at once (entry(row) is the same).
        EntryRole = Qt::UserRole + 1,
    };

    // Shows the entries of `library`'s listing (none without a listing) in `order`; `library`
    // outlives the model.
    explicit LibraryListModel(LibraryModel* library, std::optional<LibraryOrder> order = std::nullopt,
                              QObject* parent = nullptr);
    // The rows of a long list are freed over the next turns of the event loop.
    ~LibraryListModel() override;

    // A long list that comes into an empty model arrives in parts, one per turn of the event
    // loop, so that the window answers while it fills: first the rows of a screen or more,
    // then this many rows at a time.
    static constexpr int firstBatch = 200;
    static constexpr int insertionBatch = 1'000;
    // Whether rows of the present listing are still to come.
    bool isFilling() const { return !pending_.empty(); }

    // None: the listing's order.
    const std::optional<LibraryOrder>& order() const { return order_; }
    void setOrder(std::optional<LibraryOrder> order);
    // The empty filter shows every entry.
    const LibraryFilter& filter() const { return filter_; }
    void setFilter(LibraryFilter filter);

    const LibraryEntry& entry(int row) const { return at(row); }
    // The row showing the entry's video, if any.
    std::optional<int> row(const LibraryEntry& entry) const { return indexOf(entry.prefix); }

    // DisplayRole: the display title. DecorationRole: the poster thumbnail (a QImage) once
    // loaded; asking for it starts the load of a row (LibraryModel::thumbnail) at the size the
    // thumbnails are shown at, and its arrival is a dataChanged of that role. A thumbnail kept
    // smaller than that stands in while a larger one loads. EntryRole.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Whether a poster that a view asked for is still on its way (loaded and decoded).
    bool isLoadingThumbnails() const { return !loadingThumbnails_.empty(); }
    // The rows a view shows now, from `first` to `last` (none when last < first): the loads
    // of the posters of other rows are dropped, and those of these rows go first.
    void setRowsOnScreen(int first, int last);
    // The size in device pixels the view shows the thumbnails at, cropped to fill (empty: the
    // whole thumbnail).
    QSize thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(QSize size) { thumbnailSize_ = size; }

private:
    // Applies the listing, filter and order to the rows.
    void update();
    // Appends the next batch of the pending rows and comes back for the rest.
    void appendPending();
    // Comes back for the next part of them on a later turn.
    void appendLater();
    QVariant decoration(const LibraryEntry& entry) const;
    void loadThumbnail(const LibraryEntry& entry, const std::string& key);
    void thumbnailArrived(const std::string& prefix, const std::string& key, bool loaded);

    LibraryModel* const library_;
    std::optional<LibraryOrder> order_;
    LibraryFilter filter_;
    // By thumbnail key: the loads this model started and waits for.
    std::set<std::string> loadingThumbnails_;
    QSize thumbnailSize_;
    // The listing's entries still to append, by their place in the listing, in order; every
    // update drops them (`generation_` tells an appending turn that it is outdated).
    std::vector<std::size_t> pending_;
    std::uint64_t generation_ = 0;
};

} // namespace Quarlo
