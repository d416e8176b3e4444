// What the pages of the bulk upload window get from it, and its small pages: the empty page
// with its drop zone, the problem page, the page of a spreadsheet being read, and the busy
// indicator with a label that several pages show.
#pragma once

#include "bulk/bulk_end_state.h"
#include "bulk/page_buttons.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>

namespace Quarlo {

class BouncingSymbol;
class BulkUploadModel;
class PublishFlow;

struct BulkPageEnvironment {
    BulkUploadModel* bulk = nullptr;
    // The site: its name and its upload limit.
    PublishFlow* site = nullptr;
    PageActions pages;
    // Shows the file selected in the file manager; opens it with its default application.
    std::function<void(const std::filesystem::path&)> revealFile;
    std::function<void(const std::filesystem::path&)> openFile;
};

// An indeterminate bar over a label, centred in the space it gets.
QWidget* busyIndicator(const QString& label, QWidget* parent = nullptr);

// Sets the widget's font to the application's at `factor` times its size (0.92 for callouts,
// 0.85 for captions).
void scaleFont(QWidget* widget, double factor, bool bold = false);

// The page's default button: Return and Enter press it while the page has the focus.
void makeDefaultButton(QPushButton* button, QWidget* page);

// "Opening “name”…" while the spreadsheet is read.
QString openingText(const std::filesystem::path& sheet);

class BulkEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit BulkEmptyView(BulkUploadModel* bulk, QWidget* parent = nullptr);
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return isDropTargeted_; }
    QPushButton* chooseButton() const { return choose_; }
    // The symbol over the title, which bounces each time the highlight turns on or off.
    BouncingSymbol* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showHighlight();

    bool isDropTargeted_ = false;
    BouncingSymbol* symbol_;
    QPushButton* choose_;
};

class BulkProblemView : public QWidget {
    Q_OBJECT
public:
    BulkProblemView(BulkUploadModel* bulk, const BulkProblem& problem, QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QLabel* message() const { return message_; }
    QPushButton* chooseAnotherButton() const { return chooseAnother_; }
    QPushButton* backButton() const { return back_; }

private:
    QLabel* title_;
    QLabel* message_;
    QPushButton* chooseAnother_;
    QPushButton* back_;
};

} // namespace Quarlo
