// The wrapping label answers each height as QLabel does, also after its text or looks change
// between two questions at the same width.
#include "widgets/wrapping_label.h"

#include <QEvent>
#include <QFont>

#include <gtest/gtest.h>

#include <functional>

using namespace Quarlo;

namespace {

const QString sentence =
    "Louder audio gets quieter, to the level of most streaming services, and quiet audio is left alone.";

} // namespace

TEST(WrappingLabel, AnswersAsQLabelAfterEachChange) {
    struct Case {
        const char* name;
        std::function<void(QLabel&)> change;
    };
    const Case cases[] = {
        {"longer text", [](QLabel& label) { label.setText(sentence + " " + sentence); }},
        {"shorter text", [](QLabel& label) { label.setText("Short."); }},
        {"rich text",
         [](QLabel& label) {
             label.setTextFormat(Qt::RichText);
             label.setText("<p>" + sentence + "</p><p>" + sentence + "</p>");
         }},
        {"larger font",
         [](QLabel& label) {
             QFont font = label.font();
             font.setPointSizeF(font.pointSizeF() * 2);
             label.setFont(font);
         }},
        {"margin", [](QLabel& label) { label.setMargin(12); }},
        {"indent", [](QLabel& label) { label.setIndent(40); }},
        {"contents margins", [](QLabel& label) { label.setContentsMargins(30, 10, 30, 10); }},
        {"no wrapping", [](QLabel& label) { label.setWordWrap(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrappingLabel wrapping(sentence);
        QLabel plain(sentence);
        plain.setWordWrap(true);
        for (const int width : {120, 300}) EXPECT_EQ(wrapping.heightForWidth(width), plain.heightForWidth(width));
        c.change(wrapping);
        c.change(plain);
        for (const int width : {120, 300, 500})
            EXPECT_EQ(wrapping.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
}
