// The parts of the column mapping page: the notice of what was read and where the results go,
// the re-import setting with "Re-import Done Rows", and the first rows of the sheet with the
// columns that feed a role marked.
#pragma once

#include "bulk/bulk_mapping_state.h"
#include "widgets/form_section.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

namespace Quarlo {

class BulkUploadModel;

class BulkOriginNotice : public QWidget {
    Q_OBJECT
public:
    BulkOriginNotice(const BulkSheetPreview& sheet, const BulkMappingState::PlanStatus& plan,
                     QWidget* parent = nullptr);
    void show(const BulkSheetPreview& sheet, const BulkMappingState::PlanStatus& plan);

    static QString title(const BulkSheetPreview& sheet);
    static QString message(const BulkSheetPreview& sheet, const BulkMappingState::PlanStatus& plan);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_;
};

// The "Re-import" section; its choices go into the model's mapping phase.
class BulkReimportSection : public FormSection {
    Q_OBJECT
public:
    BulkReimportSection(BulkUploadModel* bulk, const BulkMappingState& state, QWidget* parent = nullptr);
    void show(const BulkMappingState& state);

    static QString footerText(ReimportMode mode);
    // "1 row is done, and a re-import does not change it." or the plural; empty when the row
    // with "Re-import Done Rows" is hidden.
    static QString doneRowsText(const BulkMappingState& state);
    QComboBox* picker() const { return picker_; }
    QWidget* doneRow() const { return doneRow_; }
    QPushButton* reimportDoneRowsButton() const { return reimportDone_; }
    QLabel* footerLabel() const { return footerText_; }

private:
    BulkUploadModel* bulk_;
    QComboBox* picker_;
    QWidget* doneRow_;
    QLabel* doneText_;
    QPushButton* reimportDone_;
    QLabel* footerText_;
};

class BulkSamplePreview : public QWidget {
    Q_OBJECT
public:
    BulkSamplePreview(const BulkSheetPreview& sheet, const BulkColumnChoice& choice, QWidget* parent = nullptr);
    void show(const BulkSheetPreview& sheet, const BulkColumnChoice& choice);

    // The badge of each column, in sheet order: the title of its first role, or empty.
    const std::vector<QString>& badges() const { return badges_; }
    // The text that shows in place of the grid for a sheet without rows; null otherwise.
    QLabel* noRowsLabel() const { return noRows_; }
    QWidget* grid() const { return grid_; }

private:
    QScrollArea* scroll_;
    QLabel* noRows_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<QString> badges_;
    std::string shownSheet_;
    BulkColumnChoice shownChoice_;
};

} // namespace Quarlo
