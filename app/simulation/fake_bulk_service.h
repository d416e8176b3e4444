// The bulk upload without spreadsheet files, media tools or a bucket: every spreadsheet holds
// one fixed sheet, runs take place in simulated time, and what a run finished is kept per
// spreadsheet so that opening it again shows an output copy.
#pragma once

#include "services/bulk_service.h"
#include "simulation/simulated_clock.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Quarlo {

class FakeBulkService final : public BulkService {
public:
    using Duration = QuarloCore::ContinuousClock::duration;

    struct Configuration {
        Duration tick{};                                    // real time between two steps of a run
        double simulatedSecondsPerTick = 1;                 // what one step stands for
        Duration latency{};                                 // before openSheet, reopenSheet (twice), run, readDurations
        Duration cleanupTime{};                             // a stopped run waits this before it reports the stop
        double buildSeconds = 0;                            // simulated seconds of building one row
        std::uint64_t rowBytes = 0;                         // uploaded per row
        double networkRate = 0;                             // bytes per simulated second before the upload limit
        std::string failureMarker;                          // in a lower-cased file name: the upload fails halfway
        std::map<std::string, std::string> existingFolders; // reference → folder in the bucket
        std::optional<std::string> unreadableFolder;        // every run refuses to start
        std::map<std::string, double> durations;            // by file name
    };

    struct Sheet {
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;

        std::vector<BulkColumn> columns() const;
        // The rows that hold something after trimming, each with its position in `rows`.
        std::vector<std::pair<std::int64_t, const std::vector<std::string>*>> nonBlankRows() const;
    };

    class SimulatedError : public std::exception {
    public:
        enum class Case { notASpreadsheet, missingColumn, unreadableFolder, noFile, uploadFailed };
        static SimulatedError notASpreadsheet(std::string fileName) {
            return {Case::notASpreadsheet, std::move(fileName)};
        }
        static SimulatedError missingColumn(std::string column) { return {Case::missingColumn, std::move(column)}; }
        static SimulatedError unreadableFolder(std::string folder) {
            return {Case::unreadableFolder, std::move(folder)};
        }
        static SimulatedError noFile() { return {Case::noFile, {}}; }
        static SimulatedError uploadFailed() { return {Case::uploadFailed, {}}; }

        Case value() const { return case_; }
        const std::string& payload() const { return payload_; }
        bool operator==(const SimulatedError& other) const {
            return case_ == other.case_ && payload_ == other.payload_;
        }
        const char* what() const noexcept override { return description_.c_str(); }
        const std::string& description() const { return description_; }

    private:
        SimulatedError(Case value, std::string payload);
        Case case_;
        std::string payload_;
        std::string description_;
    };

    // What the service keeps; read back through state().
    struct State {
        UploadLimit uploadLimit = UploadLimit::unlimited();
        std::map<std::filesystem::path, std::map<std::int64_t, BulkRowResult>> records;
        std::map<std::filesystem::path, std::map<std::int64_t, std::string>> reimportRequests;
        std::optional<BulkRunRequest> lastRunRequest;
        std::optional<std::vector<std::filesystem::path>> lastDurationRead;
    };

    // Starts with no records or marks and no upload limit.
    FakeBulkService(Configuration configuration, Sheet sheet, SimulatedSleep sleep = continuousSleep());

    Async<BulkSheetPreview> openSheet(std::filesystem::path sheet) override;
    Async<BulkSheetPreview> reopenSheet(std::filesystem::path sheet, BulkMapping mapping) override;
    Async<BulkRunProgress> run(BulkRunRequest request, std::function<void(BulkRunProgress)> progress) override;
    Async<void> readDurations(std::vector<std::filesystem::path> files,
                              std::function<void(std::map<std::filesystem::path, double>)> durations) override;
    void setUploadLimit(UploadLimit limit) override;

    // A copy, taken under the lock.
    State state() const;

    // Throws missingColumn for the first mapped column (file, title, reference, description,
    // existing folder) that is beyond the header or named differently from its header cell.
    static void checkMapping(const BulkMapping& mapping, const std::vector<std::string>& header);
    // "<name> (published).<extension>" beside the spreadsheet.
    static std::filesystem::path outputURL(const std::filesystem::path& sheet);
    // (h × 31 + scalar) mod 1,000,003 over the text's Unicode scalars.
    static std::int64_t durationHash(const std::string& text);
    // The duration that readDurations reports for a file name.
    double duration(const std::string& fileName) const;
    // The location of a published, replaced or skipped row; none for a failed one.
    static std::optional<BulkLocation> locationOf(const BulkRowResult& result);

private:
    class Planner;
    struct Simulation;

    // The rows of a run, with what the records and marks say about them.
    std::vector<BulkSheetRow> sheetRows(const BulkRunRequest& request,
                                        const std::map<std::int64_t, BulkRowResult>& recorded,
                                        const std::map<std::int64_t, std::string>& marks) const;
    // The clean-up wait of a stopped run, which its cancellation does not cut short.
    Async<void> cleanUp();

    const Configuration configuration_;
    const Sheet sheet_;
    SimulatedSleep sleep_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
