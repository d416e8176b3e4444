// The section "Other Players" of the embedding pane: the site's media origins, the sites whose
// own players may read the video files, edited in the site model's draft.
#pragma once

#include "widgets/form_section.h"

#include <QPointer>

namespace Quarlo {

class OriginListEditor;
class SiteModel;

class OtherPlayersSection : public FormSection {
    Q_OBJECT
public:
    explicit OtherPlayersSection(SiteModel* site, QWidget* parent = nullptr);
    OriginListEditor* editor() const { return editor_; }
    QLabel* footerText() const { return footerText_; }

private:
    void refresh();

    QPointer<SiteModel> site_;
    OriginListEditor* editor_;
    QLabel* footerText_;
};

} // namespace Quarlo
