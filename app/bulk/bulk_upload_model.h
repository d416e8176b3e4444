// The model of a site's bulk upload window: it opens a spreadsheet, holds the column mapping
// that the user edits, runs the bulk upload, follows its progress and the durations of its
// videos, and keeps how it ended.
#pragma once

#include "bulk/bulk_end_state.h"
#include "bulk/bulk_mapping_state.h"
#include "bulk/bulk_rows_deriver.h"
#include "bulk/bulk_run_state.h"
#include "common/model_task.h"
#include "services/batch_host.h"
#include "services/batch_run_service.h"
#include "services/bulk_service.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class BulkUploadModel : public QObject {
    Q_OBJECT

public:
    // Closures into the site workspace, all called on the main thread.
    using Host = BatchHost;

    struct Phase {
        struct Empty {
            bool operator==(const Empty&) const = default;
        };
        struct Opening {
            std::filesystem::path input;
            bool operator==(const Opening&) const = default;
        };
        struct Unreadable {
            BulkProblem problem;
            bool operator==(const Unreadable&) const = default;
        };
        struct Mapping {
            BulkMappingState state;
            bool operator==(const Mapping&) const = default;
        };
        struct Running {
            BulkRunState state;
            bool operator==(const Running&) const = default;
        };
        struct Ended {
            BulkEndState state;
            bool operator==(const Ended&) const = default;
        };
        struct Failed {
            BulkProblem problem;
            bool operator==(const Failed&) const = default;
        };

        std::variant<Empty, Opening, Unreadable, Mapping, Running, Ended, Failed> value;
        bool operator==(const Phase&) const = default;

        static Phase empty() { return {Empty{}}; }
        static Phase opening(std::filesystem::path input) { return {Opening{std::move(input)}}; }
        static Phase unreadable(BulkProblem problem) { return {Unreadable{std::move(problem)}}; }
        static Phase mapping(BulkMappingState state) { return {Mapping{std::move(state)}}; }
        static Phase running(BulkRunState state) { return {Running{std::move(state)}}; }
        static Phase ended(BulkEndState state) { return {Ended{std::move(state)}}; }
        static Phase failed(BulkProblem problem) { return {Failed{std::move(problem)}}; }

        // The case, or none when the phase is another one.
        template <class Case>
        const Case* get() const {
            return std::get_if<Case>(&value);
        }
        bool isRunning() const { return get<Running>() != nullptr; }
        // The spreadsheet of the phase; none for `empty`.
        std::optional<std::filesystem::path> input() const;
    };

    // No tasks, not choosing a sheet; then `phase` is written.
    BulkUploadModel(std::shared_ptr<BulkService> service, Host host, Phase phase = Phase::empty(),
                    QObject* parent = nullptr);
    ~BulkUploadModel() override;

    const Phase& phase() const { return phase_; }
    // The callbacks the model was made with.
    const Host& host() const { return host_; }
    // Tells observers only when the value differs. A mapping phase whose plan is `counting`
    // has it counted on the core's threads.
    void setPhase(Phase phase);
    bool isChoosingSheet() const { return isChoosingSheet_; }
    void setChoosingSheet(bool choosing);

    std::optional<std::filesystem::path> input() const { return phase_.input(); }
    // Why a run cannot start now: a publish, a Vimeo sync or another computer's run.
    std::optional<std::string> startRefusal() const;
    bool canStart() const;

    // Shows the chooser, unless a run runs.
    void chooseSheet();
    // Reads a spreadsheet; nothing while a run runs.
    void open(const std::filesystem::path& sheet);
    // Reads the phase's spreadsheet again; nothing while a run runs.
    void openAgain();
    // Has the results forget the pages of the done rows, so that the next run re-imports them.
    void reimportDoneRows();
    // Chooses the column of a role in the mapping phase; the plan shows `counting` until its
    // count arrives from the core's threads. A newer choice's count supersedes an older one.
    void setColumn(std::optional<BulkColumn> column, BulkColumnRole role);
    void start();
    // Asks the run to stop; it ends as stopped, or back at the sheet when nothing was done.
    void stop();

Q_SIGNALS:
    void phaseChanged();
    void isChoosingSheetChanged();

private:
    void performRun(BulkRunRequest request);
    void finishRun(const std::shared_ptr<BulkRowsDeriver>& deriver, QuarloCore::Outcome<BulkRunProgress> outcome);
    // Shows the end of the run whose rows the deriver made.
    void showEnd(BulkEndState::Ending ending, BulkRowsDeriver::Ending made);
    void takeUpdate(const std::shared_ptr<BulkRowsDeriver>& deriver);
    void applyUpdate(BulkRowsDeriver::Update update);
    void reportToHost(const BulkRunProgress& progress, const BulkRunProgress* previous);
    void readDurations(std::vector<std::filesystem::path> files);
    void applyDurations(const BulkDurations& batch);
    void cancelDurationRead();
    void countPlanIfNeeded();

    Phase phase_;
    bool isChoosingSheet_ = false;
    const std::shared_ptr<BulkService> service_;
    const Host host_;
    ModelTask activity_;                                               // opening or reading again
    ModelTask count_;                                                  // the plan of the mapping phase's choice
    std::optional<std::pair<std::string, BulkColumnChoice>> counting_; // its sheet's id and choice
    QuarloCore::TaskHandle run_;               // the run, whose end is applied also after a stop
    std::shared_ptr<BulkRowsDeriver> deriver_; // the rows of the run's reports
    std::shared_ptr<int> ending_;              // identifies the end being made on the core's threads
    std::vector<BulkDurations> lateDurations_; // that came while it was made
    QuarloCore::TaskHandle durationRead_;
    std::shared_ptr<int> durationReading_; // identifies the batches of the current reading
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace Quarlo
