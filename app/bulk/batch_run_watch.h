// The watch on a batch run that another computer holds on the site: the site's lease record,
// read now and then every interval while a batch window of the site is open.
#pragma once

#include "common/model_clock.h"
#include "common/model_task.h"
#include "services/batch_run_service.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Quarlo {

class BatchRunWatch : public QObject {
    Q_OBJECT

public:
    using Access = std::function<BucketAccess()>;

    // The pause between two reads of a site's record.
    static constexpr std::chrono::seconds siteInterval{30};

    // One loop of reads, as a window runs it while it is open; destroying it (or `cancel`) ends
    // the loop without another read.
    class Watching {
    public:
        ~Watching() { cancel(); }
        Watching(const Watching&) = delete;
        Watching& operator=(const Watching&) = delete;
        void cancel();

    private:
        friend class BatchRunWatch;
        explicit Watching(BatchRunWatch* watch) : watch_(watch) {}
        void poll();
        void pause();

        QPointer<BatchRunWatch> watch_;
        bool cancelled_ = false;
        ModelTask task_;
    };

    BatchRunWatch(std::optional<ActiveBatchRun> run, std::shared_ptr<BatchRunService> service, Access access,
                  std::function<bool()> isRunningHere, ModelClock::Duration interval, QObject* parent = nullptr);
    BatchRunWatch(std::optional<ActiveBatchRun> run, std::shared_ptr<BatchRunService> service, Access access,
                  std::function<bool()> isRunningHere, ModelClock::Duration interval, ModelClock clock,
                  QObject* parent = nullptr);
    ~BatchRunWatch() override;

    // Observed: the run that another computer holds on the site, as last read.
    const std::optional<ActiveBatchRun>& run() const { return run_; }
    ModelClock::Duration interval() const { return interval_; }

    // Reads the record at once and then after every pause, until the result is destroyed or
    // cancelled. A failed read leaves `run` as it was; nothing reaches the user.
    [[nodiscard]] std::unique_ptr<Watching> watch();

Q_SIGNALS:
    void runChanged();

private:
    void setRun(std::optional<ActiveBatchRun> run);

    std::optional<ActiveBatchRun> run_;
    const std::shared_ptr<BatchRunService> service_;
    const Access access_;
    const std::function<bool()> isRunningHere_;
    const ModelClock::Duration interval_;
    const ModelClock clock_;
};

} // namespace Quarlo
