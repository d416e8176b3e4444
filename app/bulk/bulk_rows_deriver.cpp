#include "bulk/bulk_rows_deriver.h"

#include "platform/background_release.h"
#include "platform/post_relay.h"
#include "platform/tasks.h"

#include <boost/asio/post.hpp>

#include <string>
#include <unordered_set>
#include <utility>

namespace Quarlo {

namespace {

std::vector<std::filesystem::path> filesToRead(const std::vector<BulkSheetRow>& rows) {
    std::vector<std::filesystem::path> files;
    // Paths are told apart by their texts: a path's own ordering goes part by part.
    std::unordered_set<std::string> taken;
    for (const bool doneEarlier : {false, true})
        for (const auto& row : rows)
            if (row.recordedPageURL.has_value() == doneEarlier && row.file && taken.insert(row.file->native()).second)
                files.push_back(*row.file);
    return files;
}

} // namespace

template <class F>
void BulkRowsDeriver::onStrand(F step) {
    // From the main thread through the relay: a post into the strand takes the core pool's
    // lock, which a pooled thread put aside by a busy machine may hold for milliseconds.
    QuarloCore::postOrRelay(
        [strand = strand_, step = std::move(step)]() mutable { boost::asio::post(strand, std::move(step)); });
}

std::shared_ptr<BulkRowsDeriver> BulkRowsDeriver::make(BulkRunRequest request, std::function<void()> wake) {
    return std::shared_ptr<BulkRowsDeriver>(new BulkRowsDeriver(std::move(request), std::move(wake)));
}

BulkRowsDeriver::BulkRowsDeriver(BulkRunRequest request, std::function<void()> wake)
    : wake_(std::move(wake)), strand_(QuarloCore::newStrand()),
      state_{std::move(request), std::nullopt, false, {}, {}, {}} {}

void BulkRowsDeriver::report(BulkRunProgress progress) {
    std::optional<BulkRunProgress> replaced; // destroyed after the lock: a report is big
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        const bool posted = incoming_.has_value();
        replaced = std::exchange(incoming_, std::move(progress));
        if (posted) return;
    }
    onStrand([self = shared_from_this()] { self->deriveReport(); });
}

void BulkRowsDeriver::deriveReport() {
    std::optional<BulkRunProgress> progress;
    {
        std::lock_guard lock(mutex_);
        progress.swap(incoming_);
    }
    if (!progress) return;
    std::vector<std::filesystem::path> files;
    if (!hadReport_) {
        hadReport_ = true;
        files = filesToRead(progress->rows);
    }
    state_.progress = std::move(progress);
    state_.rebuildRows(false);
    ++derived_;
    if (publish(std::move(files), true, false)) published_ = derived_;
}

void BulkRowsDeriver::addDurations(BulkDurations batch, std::function<void(BulkDurations)> late) {
    onStrand([self = shared_from_this(), batch = std::move(batch), late = std::move(late)]() mutable {
        self->state_.addDurations(batch);
        // A run that has ended meanwhile keeps the durations in its end.
        if (!self->publish({}, false, true) && late) late(std::move(batch));
    });
}

void BulkRowsDeriver::setStopping() {
    onStrand([self = shared_from_this()] {
        if (self->state_.isStopping) return;
        self->state_.isStopping = true;
        // Before the first report there are no rows to stop.
        if (!self->state_.progress) return;
        self->state_.rebuildRows(false);
        self->publish({}, false, false);
    });
}

bool BulkRowsDeriver::publish(std::vector<std::filesystem::path> durationFiles, bool withProgress, bool withDurations) {
    // Copied outside the lock; the main thread takes the copies.
    Update update;
    if (withProgress) update.progress = *state_.progress;
    update.rows = state_.rows;
    update.change = state_.change;
    if (withDurations) update.durations = state_.durations;
    update.durationFiles = std::move(durationFiles);
    update.isStopping = state_.isStopping;

    std::optional<Update> replaced; // destroyed after the lock
    bool wake = false;
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            ended = true;
        } else if (waiting_) {
            // Not taken yet: the newer update stands for both.
            BulkRowsChange change = std::move(waiting_->change);
            change.merge(update.change);
            update.change = std::move(change);
            if (!update.progress && waiting_->progress) update.progress = std::move(waiting_->progress);
            if (!update.durations && waiting_->durations) update.durations = std::move(waiting_->durations);
            if (update.durationFiles.empty()) update.durationFiles = std::move(waiting_->durationFiles);
            replaced = std::move(waiting_);
            waiting_ = std::move(update);
        } else {
            wake = true;
            waiting_ = std::move(update);
        }
    }
    if (wake && wake_) wake_();
    return !ended;
}

std::optional<BulkRowsDeriver::Update> BulkRowsDeriver::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, std::nullopt);
}

std::optional<BulkRowsDeriver::Update> BulkRowsDeriver::finish() {
    std::optional<BulkRunProgress> dropped;
    std::optional<Update> waiting;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        dropped.swap(incoming_);
        waiting = std::exchange(waiting_, std::nullopt);
    }
    // A report that was not derived holds a long sheet's rows: it is freed on the core's threads.
    if (dropped) QuarloCore::releaseInBackground(std::move(dropped));
    return waiting;
}

void BulkRowsDeriver::end(std::optional<BulkRunProgress> last, std::function<void(Ending)> done) {
    // After the reports and durations already on the strand, so from the newest rows.
    onStrand([self = shared_from_this(), last = std::move(last), done = std::move(done)]() mutable {
        Ending ending;
        if (last) {
            ending.progress = std::move(*last);
        } else {
            if (!self->state_.progress) return;
            ending.progress = std::move(*self->state_.progress);
            ending.isNewer = self->derived_ != self->published_;
        }
        ending.rows = self->state_.takeEndRows(ending.progress);
        self->state_.progress.reset();
        done(std::move(ending));
    });
}

} // namespace Quarlo
