#include "description/link_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

struct Sheet {
    explicit Sheet(LinkDraft draft) {
        sheet = std::make_unique<LinkSheet>(LinkRequest{QUuid::createUuid(), std::move(draft),
                                                        [this](const LinkEdit& edit) { edits.push_back(edit); }});
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }
    std::unique_ptr<LinkSheet> sheet;
    std::vector<LinkEdit> edits;
};

} // namespace

TEST(LinkSheet, ChecksTheTextAndTheAddressAsTyped) {
    struct Case {
        std::string text, url;
        std::optional<std::string> address; // handed on; none when the sheet refuses
    };
    const Case cases[] = {
        {"", "https://h", std::nullopt},
        {" \t\n", "h.com", std::nullopt},
        {" a ", "example.com", "https://example.com"},
        {"a", "  HTTPS://Ex.com/A  ", "HTTPS://Ex.com/A"},
        {"a", "Mailto:x", "Mailto:x"},
        {"a", "ftp://h", std::nullopt},
        {"a", "file:/etc/passwd", std::nullopt},
        {"a", "javascript:alert(1)", std::nullopt},
        {"a", "h.com:8080/x", "https://h.com:8080/x"},
        {"a", "https://", std::nullopt},
        {"a", "https://a b/", std::nullopt},
        {"a", "h.com/a b(c)", "https://h.com/a%20b%28c%29"},
        {"😀 é", "h.com/ü", "https://h.com/ü"},
    };
    for (const auto& c : cases) {
        Sheet sheet(LinkDraft{false, "", ""});
        sheet.sheet->textField()->setText(QString::fromStdString(c.text));
        Q_EMIT sheet.sheet->textField()->textEdited(QString::fromStdString(c.text));
        sheet.sheet->urlField()->setText(QString::fromStdString(c.url));
        Q_EMIT sheet.sheet->urlField()->textEdited(QString::fromStdString(c.url));
        EXPECT_EQ(sheet.sheet->confirmButton()->isEnabled(), c.address.has_value()) << c.text << " " << c.url;
        QTest::keyClick(sheet.sheet->urlField(), Qt::Key_Return);
        if (!c.address) {
            EXPECT_TRUE(sheet.edits.empty()) << c.url;
            EXPECT_TRUE(sheet.sheet->isVisible()) << c.url;
            continue;
        }
        ASSERT_EQ(sheet.edits.size(), 1u) << c.url;
        EXPECT_EQ(sheet.edits[0], LinkEdit::set(c.text, *LinkAddress::parse(c.url))) << c.url;
        EXPECT_EQ(std::get<LinkEdit::Set>(sheet.edits[0].value).address.string(), *c.address);
        EXPECT_FALSE(sheet.sheet->isVisible());
        EXPECT_EQ(sheet.sheet->result(), QDialog::Accepted);
    }
}

TEST(LinkSheet, AddsOrEditsWithItsOwnTitlesAndButtons) {
    Sheet add(LinkDraft{false, "", ""});
    EXPECT_EQ(add.sheet->findChild<QLabel*>()->text(), "Add Link");
    EXPECT_EQ(add.sheet->confirmButton()->text(), "Add Link");
    EXPECT_EQ(add.sheet->removeButton(), nullptr);
    EXPECT_TRUE(add.sheet->textField()->hasFocus()) << "an empty text takes the focus first";
    QTest::keyClicks(add.sheet->textField(), "words");
    QTest::keyClick(add.sheet->textField(), Qt::Key_Tab);
    QTest::keyClicks(add.sheet->urlField(), "example.org");
    add.sheet->confirmButton()->click();
    ASSERT_EQ(add.edits.size(), 1u);
    EXPECT_EQ(add.edits[0], LinkEdit::set("words", *LinkAddress::parse("https://example.org")));

    Sheet edit(LinkDraft{true, "text", "https://h"});
    EXPECT_EQ(edit.sheet->findChild<QLabel*>()->text(), "Edit Link");
    EXPECT_EQ(edit.sheet->confirmButton()->text(), "Save");
    ASSERT_NE(edit.sheet->removeButton(), nullptr);
    EXPECT_TRUE(edit.sheet->urlField()->hasFocus());
    edit.sheet->textField()->clear();
    edit.sheet->urlField()->clear();
    Q_EMIT edit.sheet->urlField()->textEdited("");
    edit.sheet->removeButton()->click();
    ASSERT_EQ(edit.edits.size(), 1u);
    EXPECT_EQ(edit.edits[0], LinkEdit::remove());
    EXPECT_FALSE(edit.sheet->isVisible());

    Sheet cancel(LinkDraft{true, "text", "https://h"});
    QTest::keyClick(cancel.sheet->urlField(), Qt::Key_Escape);
    EXPECT_FALSE(cancel.sheet->isVisible());
    EXPECT_TRUE(cancel.edits.empty());
    Sheet cancelled(LinkDraft{false, "text", "https://h"});
    cancelled.sheet->cancelButton()->click();
    EXPECT_TRUE(cancelled.edits.empty());
}
