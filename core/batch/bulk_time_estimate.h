// The figures from which a batch run estimates its time left, and the estimate.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace QuarloCore {

struct BulkTimeEstimate {
    std::optional<double> uploadRate; // bytes per second
    std::uint64_t inspectedBytes = 0; // expected built sizes of every item inspected so far
    int inspectedCount = 0;
    std::uint64_t builtExpectedBytes = 0; // expected sizes of the items whose build ended
    std::uint64_t builtBytes = 0;         // their actual sizes
    double buildSeconds = 0;              // their build durations
    bool operator==(const BulkTimeEstimate&) const = default;

    // The item that the run works on outside the upload.
    struct CurrentBuild {
        // Its expected size is known; `fraction` (0 to 1) of its build is done.
        struct Building {
            std::uint64_t expectedBytes = 0;
            double fraction = 0;
            bool operator==(const Building&) const = default;
        };
        // Built with this size; its upload has not begun.
        struct Built {
            std::uint64_t bytes = 0;
            bool operator==(const Built&) const = default;
        };
        // Not inspected yet.
        struct Unsized {
            bool operator==(const Unsized&) const = default;
        };
        std::variant<Building, Built, Unsized> value;
        bool operator==(const CurrentBuild&) const = default;

        static CurrentBuild building(std::uint64_t expectedBytes, double fraction) {
            return {Building{expectedBytes, fraction}};
        }
        static CurrentBuild built(std::uint64_t bytes) { return {Built{bytes}}; }
        static CurrentBuild unsized() { return {Unsized{}}; }
    };

    // The remaining work of a run.
    struct WorkLeft {
        int notStarted = 0; // items not yet taken up, never negative
        std::optional<CurrentBuild> current;
        std::uint64_t uploadBytes = 0; // still to upload of the items that are uploading
        bool operator==(const WorkLeft&) const = default;
    };

    // Seconds left; none when there is no upload rate, or items remain to be estimated while
    // none has been inspected. Nothing left gives 0.
    std::optional<double> secondsLeft(const WorkLeft& work) const;

    // A rate that is present, finite and above 0 becomes the upload rate; others are ignored.
    void noteUploadRate(std::optional<double> rate);
};

} // namespace QuarloCore
