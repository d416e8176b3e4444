// The first pages of the upload window: the start page, on which a video is dropped or chosen,
// the page shown while it is read, the notices of a running batch and the missing-token page.
#pragma once

#include "publish/publish_page.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QPushButton>
#include <QWidget>

#include <filesystem>

namespace Quarlo {

class BouncingSymbol;

// Tells that a bulk upload (or a Vimeo sync) runs on the site and opens its window.
class BatchRunningNotice : public QWidget {
    Q_OBJECT
public:
    enum class Kind { bulkUpload, vimeoSync };
    BatchRunningNotice(Kind kind, PageEnvironment environment, QWidget* parent = nullptr);
    QPushButton* showButton() const { return show_; }

private:
    QPushButton* show_;
};

class StartView : public QWidget {
    Q_OBJECT
public:
    StartView(PageEnvironment environment, QWidget* parent = nullptr);
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return isDropTargeted_; }
    QPushButton* chooseButton() const { return choose_; }
    // The notice shown in place of the drop panel, if any.
    BatchRunningNotice* notice() const { return notice_; }
    // Shows the notices or the drop panel as the site's batches run now.
    void refresh();
    // The symbol over the title, which bounces each time `isDropTargeted` changes.
    BouncingSymbol* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showHighlight();

    PageEnvironment environment_;
    bool isDropTargeted_ = false;
    QWidget* panel_;
    BouncingSymbol* symbol_;
    QPushButton* choose_;
    BatchRunningNotice* notice_ = nullptr;
};

class InspectingView : public QWidget {
    Q_OBJECT
public:
    explicit InspectingView(const std::filesystem::path& source, QWidget* parent = nullptr);
    ElidedLabel* fileName() const { return fileName_; }

private:
    ElidedLabel* fileName_;
};

// The page of a site whose R2 API token is not in the keychain: it leads to the site's setup.
class MissingTokenView : public QWidget {
    Q_OBJECT
public:
    explicit MissingTokenView(PageEnvironment environment, QWidget* parent = nullptr);
    QPushButton* setUpButton() const { return setUp_; }
    void refresh();

private:
    PageEnvironment environment_;
    QPushButton* setUp_;
};

// Whether "Set Up Again…" can be pressed now.
bool canSetUpAgain(PublishFlow* workspace);

} // namespace Quarlo
