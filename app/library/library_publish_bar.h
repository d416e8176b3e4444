// The bar along the bottom of a site's library window while no selection of several videos is
// shown: the site's single-video publish job as the upload window has it, a running bulk upload
// or Vimeo import, a refresh of the list, or the hint to drop a video; and the button that opens
// the upload window.
#pragma once

#include "library/library_model.h"
#include "publish/publish_flow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace Quarlo {

class ElidedLabel;

class LibraryPublishBar : public QWidget {
    Q_OBJECT
public:
    // `openUpload` opens the site's upload window or brings it to the front.
    LibraryPublishBar(PublishFlow* flow, LibraryModel* library, std::function<void()> openUpload,
                      QWidget* parent = nullptr);

    // The status as one line of text (the folder names included).
    QString statusText() const;
    QPushButton* button() const { return button_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* percentLabel() const { return percent_; }

private:
    void update();

    PublishFlow* flow_;
    LibraryModel* library_;
    QLabel* icon_;
    QProgressBar* progress_;
    ElidedLabel* text_;
    ElidedLabel* folder_;
    QLabel* percent_;
    QPushButton* button_;
    bool wasPublished_ = false;
    // The published page is what the bar shows until the library is edited after it.
    bool publishedIsNews_ = false;
};

} // namespace Quarlo
