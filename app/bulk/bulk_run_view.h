// The page of a running bulk upload: its counts, time left, overall progress and note, every
// row's state, the upload speed, and "Stop…" with its confirmation. Also the one-line summary
// of a batch's counters that the run and end pages of both batch windows show.
#pragma once

#include "bulk/bulk_pages.h"
#include "bulk/bulk_rows_table.h"
#include "bulk/bulk_run_state.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace Quarlo {

class UploadLimitPicker;

class BulkCountsLine : public QWidget {
    Q_OBJECT
public:
    enum class Kind { upload, sync };
    struct Part {
        QString text;
        bool isFailure = false;
        bool operator==(const Part&) const = default;
    };

    // The parts of the line, in order: the published (or imported), re-imported, skipped, failed
    // and left (or not finished) counts that are not zero; "Nothing to do" when all are; one
    // blank part without counts.
    static std::vector<Part> parts(const std::optional<BulkCounts>& counts, Kind kind, bool isEnded);

    BulkCountsLine(Kind kind, bool isEnded, QWidget* parent = nullptr);
    // Shows new counts. A number that changed while its part stays counts up (or down) to its
    // new value over a moment; newer counts take over a count under way from where it is.
    void setCounts(const std::optional<BulkCounts>& counts);
    const std::vector<Part>& shownParts() const { return parts_; }
    // The line's texts and dots as one text, for reading aloud and for tests: the newest counts,
    // also while they are being counted to.
    QString text() const;
    // The texts that the line shows at this moment of a count.
    QString shownText() const;
    QVariantAnimation* counting() const { return counting_; }

    static constexpr int countingMilliseconds = 300;

private:
    struct Count {
        const char* format;
        std::int64_t value;
    };
    struct Entry {
        Part part;
        std::optional<Count> count; // none for the parts without a number
    };
    struct Transition {
        std::int64_t from, to;
    };
    static std::vector<Entry> entries(const std::optional<BulkCounts>& counts, Kind kind, bool isEnded);
    void layOut();
    void paintPart(QLabel* label, bool isFailure) const;
    void showCounting(double progress);

    Kind kind_;
    bool isEnded_;
    std::vector<Part> parts_;
    std::vector<QLabel*> labels_;     // the parts and the dots between them
    std::vector<QLabel*> partLabels_; // the parts alone, by position
    std::vector<std::optional<Count>> counts_;
    std::vector<std::int64_t> shown_; // the number each part shows now
    std::vector<std::optional<Transition>> transitions_;
    QVariantAnimation* counting_;
};

class BulkRunView : public QWidget {
    Q_OBJECT
public:
    BulkRunView(BulkPageEnvironment environment, const BulkRunState& state, QWidget* parent = nullptr);

    // Shows the run's new state in place; the table keeps its scroll position.
    void setState(const BulkRunState& state);

    // The time-left text and the note line of a state.
    static QString timeLeftText(const BulkRunState& state);
    static QString noteText(const BulkRunState& state);

    BulkCountsLine* countsLine() const { return counts_; }
    QLabel* timeLeft() const { return timeLeft_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* note() const { return note_; }
    BulkRowsTable* table() const { return table_; }
    // Whether the "Reading the spreadsheet and the bucket…" indicator shows instead of the table.
    bool showsReading() const;
    UploadLimitPicker* uploadSpeed() const { return speed_; }
    QPushButton* stopButton() const { return stop_; }
    // The stop confirmation while it is up.
    QMessageBox* stopConfirmation() const { return confirmation_; }
    bool isConfirmingStop() const { return confirmation_ != nullptr; }

    void confirmStop();

private:
    BulkPageEnvironment environment_;
    BulkCountsLine* counts_;
    QLabel* timeLeft_;
    QProgressBar* bar_;
    QLabel* note_;
    QStackedWidget* middle_;
    QWidget* reading_;
    BulkRowsTable* table_;
    UploadLimitPicker* speed_;
    QPushButton* stop_;
    QPointer<QMessageBox> confirmation_;
    bool isStopping_ = false;
    std::uint64_t shownRevision_ = 0; // of the rows the table was given last
};

} // namespace Quarlo
