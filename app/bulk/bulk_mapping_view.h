// The column mapping page of a read spreadsheet: where the results go, the re-import setting,
// a picker of a column for each role, the first rows, the results file, the count of rows to
// publish and "Start Upload".
#pragma once

#include "bulk/bulk_mapping_sections.h"
#include "bulk/bulk_pages.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <vector>

namespace Quarlo {

class ElidedLabel;

// "12 rows · 4 done · 2 new · 10 to publish".
QString bulkPlanSummary(const BulkPlan& plan);
// The folder of a file as a plain path, the home folder shown as "~".
QString abbreviatedFolder(const std::filesystem::path& file);

class BulkMappingView : public QWidget {
    Q_OBJECT
public:
    BulkMappingView(BulkPageEnvironment environment, const BulkMappingState& state, QWidget* parent = nullptr);

    // Shows a new mapping state in place.
    void setState(const BulkMappingState& state);
    // Reads the start refusal again (a publish, a Vimeo sync or another computer's run).
    void refresh();

    // Whether every section shows: those below the first ones come a part per turn.
    bool isBuilt() const { return builtParts_ == static_cast<int>(parts_.size()); }
    // The column picker of a role; its entries hold the column index, -1 for none.
    QComboBox* picker(BulkColumnRole role) const { return pickers_.at(role); }
    bool showsPicker(BulkColumnRole role) const;
    QLabel* status() const { return statusText_; }
    // Whether the status line shows the warning symbol (a refusal or a failed count).
    bool statusIsWarning() const { return !statusIcon_->isHidden(); }
    QPushButton* startButton() const { return start_; }
    // The scrolling form above the bottom bar.
    QWidget* form() const { return form_; }
    BulkOriginNotice* originNotice() const { return origin_; }
    BulkReimportSection* reimportSection() const { return reimport_; }
    // None until its section is built.
    BulkSamplePreview* samplePreview() const { return sample_; }
    QLabel* siteName() const { return siteName_; }
    QLabel* fileName() const { return fileName_; }
    ElidedLabel* folder() const { return folder_; }

private:
    void fillPicker(BulkColumnRole role);
    void buildNextPart();
    // Shows the state in one of the sections that come a part per turn.
    void showState(QWidget* part);

    BulkPageEnvironment environment_;
    BulkMappingState state_;
    QWidget* form_;
    BulkOriginNotice* origin_;
    BulkReimportSection* reimport_;
    FormSection* columns_;
    std::map<BulkColumnRole, QComboBox*> pickers_;
    std::map<BulkColumnRole, QWidget*> pickerLabels_;
    FormSection* firstRows_;
    BulkSamplePreview* sample_ = nullptr;
    std::vector<QWidget*> parts_; // in order
    int builtParts_ = 0;
    QLabel* siteName_;
    QLabel* fileName_;
    ElidedLabel* folder_;
    QLabel* statusIcon_;
    QLabel* statusText_;
    QPushButton* start_;
};

} // namespace Quarlo
