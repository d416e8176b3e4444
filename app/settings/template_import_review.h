// The sheet over the Site Settings window for a chosen template file whose placeholders need a
// look: a file that lacks a required placeholder is refused with "OK" only; a file that holds
// texts that look like placeholders lists them and can be used anyway or dropped.
#pragma once

#include "settings/page_model.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QScrollArea;

namespace Quarlo {

class TemplateImportReview : public QDialog {
    Q_OBJECT
public:
    // Window-modal over `parent`; deletes itself when closed.
    TemplateImportReview(PageModel* page, TemplateCandidate candidate, QWidget* parent);

    bool refuses() const { return !candidate_.missingPlaceholders.empty(); }
    const TemplateCandidate& candidate() const { return candidate_; }
    QLabel* title() const { return title_; }
    // The missing placeholders' text, or null when none is missing.
    QLabel* missingText() const { return missing_; }
    // The box of unknown texts, or null when there are none.
    QScrollArea* unknownBox() const { return unknown_; }
    // "Use It Anyway" in review, "OK" in refusal; "Cancel" only in review.
    QPushButton* defaultButton() const { return default_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void done(int result) override;

private:
    QPointer<PageModel> page_;
    const TemplateCandidate candidate_;
    QLabel* title_;
    QLabel* missing_ = nullptr;
    QScrollArea* unknown_ = nullptr;
    QPushButton* default_;
    QPushButton* cancel_ = nullptr;
};

} // namespace Quarlo
