// The frame of the site settings panes that show the site's settings (embedding, audio,
// Cloudflare): a scrolling form over the site's model, which reads the site when the pane
// appears and again when the site's bucket changes, and stops that read when the pane goes
// away. A read does nothing while this computer lacks the site's R2 API Token.
#pragma once

#include "common/model_task.h"
#include "settings/site_model.h"
#include "settings/site_settings_context.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QVBoxLayout;

namespace Quarlo {

class MissingTokenSection;
class SiteReadProblemSection;
class SiteSaveBar;
class SiteSaveProblemAlert;

class SitePane : public QWidget {
    Q_OBJECT
public:
    SitePane(SiteSettingsContext* context, SiteModel* site, QWidget* parent = nullptr);

    // Whether the pane's read runs now.
    bool isReading() const { return read_.isRunning(); }

    MissingTokenSection* missingToken() const { return missingToken_; }
    SiteReadProblemSection* readProblem() const { return readProblem_; }
    SiteSaveBar* saveBar() const { return saveBar_; }

protected:
    // The column of the form's sections, above the bar at the foot.
    QVBoxLayout* sections() const { return sections_; }
    QVBoxLayout* foot() const { return foot_; }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A holder of one widget, so that the pane can hide a section that shows and hides itself.
    static QWidget* holding(QWidget* section);
    // The sections at the head of the form: the missing token's notice and the read's problem.
    void addAccessSections();
    // The bar at the foot that saves the given part of the site's settings, with its problem alert.
    void addSaveBar(SiteModel::Draft::Part part);
    // Shows the access sections and the save bar as this computer's token allows; whether the
    // token is missing, when the pane's own sections then stay hidden.
    bool showAccess();

    QPointer<SiteSettingsContext> context_;
    QPointer<SiteModel> site_;

private:
    MissingTokenSection* missingToken_ = nullptr;
    SiteReadProblemSection* readProblem_ = nullptr;
    QWidget* readProblemHolder_ = nullptr;
    SiteSaveBar* saveBar_ = nullptr;
    SiteSaveProblemAlert* saveProblem_ = nullptr;

    void startRead();

    QVBoxLayout* sections_;
    QVBoxLayout* foot_;
    ModelTask read_;
    std::string readBucket_;
};

} // namespace Quarlo
