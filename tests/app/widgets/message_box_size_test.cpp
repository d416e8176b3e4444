// Message boxes sized to their texts: the title fits the title bar, a short message stays on one
// line, a long one wraps at a readable width.
#include "library/library_refresh_views.h"
#include "publish/publishing_view.h"
#include "settings/site_pane_sections.h"
#include "support/app/event_loop.h"
#include "widgets/message_box_size.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

QLabel* informativeLabel(QMessageBox* box) { return box->findChild<QLabel*>("qt_msgbox_informativelabel"); }

// The lines that the label's text takes at the label's width: one, and one more for each line
// spacing that its height exceeds the height of the text on one line.
int lineCount(QLabel* label) {
    const int oneLine = label->heightForWidth(QWIDGETSIZE_MAX);
    const int lineSpacing = label->fontMetrics().lineSpacing();
    return 1 + (label->height() - oneLine + lineSpacing / 2) / lineSpacing;
}

// The box once its window is on screen: under a window manager the geometry that the box gave
// itself as it showed reaches the widget only when the server confirms it, before the window is
// exposed.
QMessageBox* shownBox(QWidget* parent) {
    QMessageBox* box = nullptr;
    processUntil([&] {
        box = parent->findChild<QMessageBox*>();
        return box && box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed();
    });
    QApplication::processEvents();
    return box;
}

TEST(MessageBoxSize, TheStopConfirmationShowsItsTitleWholeAndItsMessageUnbroken) {
    const struct {
        QString message;
        int lines;
    } cases[] = {
        {"Quarlo deletes the files that it already uploaded.", 1},
        {"Quarlo deletes the files that it already uploaded. The current video does not change.", 2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.message.toStdString());
        QWidget page;
        page.resize(560, 400);
        page.show();
        bool stopped = false;
        confirmStop(&page, each.message, [&] { stopped = true; });
        QMessageBox* box = shownBox(&page);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Stop publishing?");
        EXPECT_GE(box->width(), titleBarWidth(box->windowTitle()));
        EXPECT_EQ(lineCount(informativeLabel(box)), each.lines);
        box->reject();
        EXPECT_FALSE(stopped);
    }
}

TEST(MessageBoxSize, ALongMessageWrapsAtAReadableWidthAndALongTitleWidensTheBox) {
    const QString sentence = "The rows in progress stop, and Quarlo deletes the files that they uploaded. ";
    const struct {
        QString title;
        QString message;
    } cases[] = {
        {"Stop?", sentence.repeated(6)},
        {"Stop the bulk upload of every row of the spreadsheet that is still in progress?", "Short."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.title.toStdString());
        QWidget parent;
        parent.resize(900, 600);
        parent.show();
        auto* box = new QMessageBox(QMessageBox::Warning, each.title, each.title, QMessageBox::Ok, &parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(each.message);
        sizeToText(box);
        box->open();
        ASSERT_EQ(shownBox(&parent), box);
        EXPECT_GE(box->width(), titleBarWidth(each.title));
        QLabel* text = informativeLabel(box);
        const int averageChar = text->fontMetrics().averageCharWidth();
        // Lines of at least 40 characters, and for a long message no wider than about 60, or
        // than the box needs to wrap at all: half its screen, 500 pixels at most.
        EXPECT_GE(text->width(), averageChar * 40);
        if (each.message.size() > 200) {
            const int half = std::min(box->screen()->availableGeometry().width() / 2, 500);
            EXPECT_LE(text->width(), std::max(averageChar * 64, half));
            EXPECT_GE(lineCount(text), 5);
        }
        box->close();
    }
}

TEST(MessageBoxSize, ATextLongerThanTheColumnWrapsWholeOnAnyScreen) {
    // The keyring's prompt, whose sentence was cut where the column ended on a wide screen.
    const QString sentence = "Quarlo wants to use the Cloudflare Account API Token to list the Quarlo tokens.";
    QWidget parent;
    parent.resize(900, 600);
    parent.show();
    auto* box = new QMessageBox(QMessageBox::Question, "Quarlo", sentence, QMessageBox::Cancel, &parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText("Allow this to use the token that is stored in the keyring.");
    sizeToText(box);
    box->open();
    ASSERT_EQ(shownBox(&parent), box);
    for (QLabel* label : {box->findChild<QLabel*>("qt_msgbox_label"), informativeLabel(box)}) {
        SCOPED_TRACE(label->text().toStdString());
        // The whole text in the label's height at its width, inside the box.
        EXPECT_LE(label->heightForWidth(label->width()) > 0 ? label->heightForWidth(label->width())
                                                            : label->sizeHint().height(),
                  label->height());
        EXPECT_LE(label->geometry().right(), box->contentsRect().right());
        EXPECT_TRUE(label->wordWrap() || label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    }
    box->close();
}

} // namespace

// Every box has one look, whichever part of the application made it: the heading in bold above
// a message in the body font.
TEST(MessageBoxSize, EveryBoxHasItsHeadingInBoldAboveItsMessage) {
    QWidget window;
    window.show();
    const auto plain = [&] {
        auto* box = new QMessageBox(QMessageBox::Warning, "Cannot Save the Settings", "Cannot Save the Settings",
                                    QMessageBox::Ok, &window);
        box->setInformativeText("The file cannot be written.");
        sizeToText(box);
        return box;
    };
    const std::pair<const char*, std::function<QMessageBox*()>> makers[] = {
        {"a box of its own", plain},
        {"the settings' alert",
         [&] { return settingsAlert(QMessageBox::Warning, "Cannot Save", "The storage is busy.", &window); }},
        {"the library's alert",
         [&] {
             return libraryAlert(QMessageBox::Warning, "Cannot Delete", "The storage is busy.", &window, Qt::PlainText);
         }},
    };
    for (const auto& [maker, make] : makers) {
        std::unique_ptr<QMessageBox> box(make());
        auto* heading = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_TRUE(heading && informativeLabel(box.get())) << maker;
        EXPECT_TRUE(heading->font().bold()) << maker;
        EXPECT_FALSE(informativeLabel(box.get())->font().bold()) << maker;
    }
}
