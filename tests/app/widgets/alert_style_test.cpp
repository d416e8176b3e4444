// The message boxes and the sheets with a symbol beside their heading have one look: the same
// symbol size and place, the same gap to the heading, the same bold heading, the same margins
// around the button row.
#include "library/library_refresh_views.h"
#include "settings/invite_sheet.h"
#include "settings/join_sheet.h"
#include "settings/site_pane_sections.h"
#include "support/app/event_loop.h"
#include "widgets/alert_style.h"
#include "widgets/message_box_size.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

struct Looked {
    std::string name;
    std::function<QWidget*(QWidget* parent)> make;
    // A message box, whose parts Qt names; else a sheet laid out in the alert style.
    bool isBox = false;
};

// A box as the application makes it, with an OK button.
std::function<QWidget*(QWidget*)> box(QMessageBox* (*alert)(QMessageBox::Icon, const QString&, const QString&,
                                                            QWidget*),
                                      QMessageBox::Icon icon, const QString& title, const QString& message) {
    return [=](QWidget* parent) -> QWidget* {
        QMessageBox* made = alert(icon, title, message, parent);
        made->addButton(QMessageBox::Ok);
        sizeToText(made);
        return made;
    };
}

QLabel* boxIcon(QWidget* box) { return box->findChild<QLabel*>("qt_msgboxex_icon_label"); }
QLabel* boxHeading(QWidget* box) { return box->findChild<QLabel*>("qt_msgbox_label"); }
QLabel* sheetSymbol(QWidget* sheet) { return sheet->findChild<QLabel*>("alertSymbol"); }
QLabel* sheetHeading(QWidget* sheet) { return sheet->findChild<QLabel*>("alertHeading"); }

QPushButton* rightmostButton(QWidget* root) {
    QPushButton* found = nullptr;
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->isVisibleTo(root) && (!found || button->mapTo(root, QPoint(button->width(), 0)).x() >
                                                        found->mapTo(root, QPoint(found->width(), 0)).x()))
            found = button;
    return found;
}

QRect inside(QWidget* root, QWidget* widget) { return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()); }

TEST(AlertStyle, BoxesAndSheetsWithASymbolShareItsSizePlaceHeadingAndMargins) {
    const auto library = [](QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
        return libraryAlert(icon, title, message, parent);
    };
    const Looked cases[] = {
        {"settings box",
         box(settingsAlert, QMessageBox::Warning, "Cannot Save the Site Settings",
             "The storage is busy. Try again later."),
         true},
        {"library box",
         box(library, QMessageBox::Information, "Cannot Check for Updates",
             "Quarlo could not reach the update server."),
         true},
        {"invite sheet", [](QWidget* parent) -> QWidget* { return new InviteSheet(nullptr, parent); }},
        {"join sheet", [](QWidget* parent) -> QWidget* { return new JoinSheet({}, parent); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QWidget window;
        window.resize(800, 600);
        window.show();
        QWidget* dialog = each.make(&window);
        if (auto* sheet = qobject_cast<QDialog*>(dialog)) {
            sheet->open();
        } else {
            dialog->setWindowFlag(Qt::Window);
            dialog->show();
        }
        ASSERT_TRUE(processUntil([&] { return dialog->isVisible(); }));
        processFor(std::chrono::milliseconds(20));
        QLabel* symbol = each.isBox ? boxIcon(dialog) : sheetSymbol(dialog);
        QLabel* heading = each.isBox ? boxHeading(dialog) : sheetHeading(dialog);
        QPushButton* button = rightmostButton(dialog);
        ASSERT_TRUE(symbol);
        ASSERT_TRUE(heading);
        ASSERT_TRUE(button);
        const QRect drawn = inside(dialog, symbol);
        // The symbol, 32 points, at the top left inside the margins; the heading 16 points on,
        // bold at the text's size.
        ASSERT_FALSE(symbol->pixmap().isNull());
        EXPECT_EQ(symbol->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
        EXPECT_EQ(drawn.topLeft(), QPoint(AlertStyle::margin, AlertStyle::margin));
        EXPECT_EQ(inside(dialog, heading).left() - drawn.left() - drawn.width(), AlertStyle::symbolGap);
        EXPECT_TRUE(heading->font().bold());
        EXPECT_EQ(heading->font().pointSizeF(), dialog->font().pointSizeF());
        // The buttons at the bottom right inside the margins, clear of the symbol.
        const QRect pressed = inside(dialog, button);
        EXPECT_EQ(dialog->width() - pressed.left() - pressed.width(), AlertStyle::margin);
        EXPECT_EQ(dialog->height() - pressed.top() - pressed.height(), AlertStyle::margin);
        EXPECT_GE(pressed.top() - drawn.top() - drawn.height(), AlertStyle::rowSpacing);
        delete dialog;
    }
}

} // namespace
