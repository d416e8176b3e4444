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

class SitePane : public QWidget {
    Q_OBJECT
public:
    SitePane(SiteSettingsContext* context, SiteModel* site, QWidget* parent = nullptr);

    // Whether the pane's read runs now.
    bool isReading() const { return read_.isRunning(); }

protected:
    // The column of the form's sections, above the bar at the foot.
    QVBoxLayout* sections() const { return sections_; }
    QVBoxLayout* foot() const { return foot_; }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A holder of one widget, so that the pane can hide a section that shows and hides itself.
    static QWidget* holding(QWidget* section);

    QPointer<SiteSettingsContext> context_;
    QPointer<SiteModel> site_;

private:
    void startRead();

    QVBoxLayout* sections_;
    QVBoxLayout* foot_;
    ModelTask read_;
    std::string readBucket_;
};

} // namespace Quarlo
