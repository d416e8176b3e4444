#include "description/description_field.h"
#include "description/format_commands.h"
#include "description/styled_text_view.h"
#include "description/video_details_fields.h"
#include "styled_runs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace StyledRuns;

namespace {

// A description field in a window of its own, shown and focused.
class Field {
public:
    explicit Field(const QString& markup = {}, QSize size = {560, 600}) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&other);
        layout->addWidget(&field);
        layout->addStretch(1);
        window.resize(size);
        field.setText(markup);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        focus();
    }
    ~Field() { field.setParent(nullptr), other.setParent(nullptr); }
    void focus() {
        window.activateWindow();
        view()->setFocus();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    StyledTextView* view() const { return field.textView(); }
    void select(int from, int to) {
        auto cursor = view()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
        settle();
    }
    const std::optional<TextFormatCommands>& menuValue() const { return FocusedTextFormat::instance().value(); }

    QLineEdit other;
    DescriptionField field;
    QWidget window;
};

} // namespace

TEST(DescriptionField, WritesMarkupOnEveryEditAndRereadsOnlyOutsideChanges) {
    Field field;
    EXPECT_EQ(field.view()->placeholderText(), "Optional");
    QSignalSpy written(&field.field, &DescriptionField::textChanged);
    QTest::keyClicks(field.view(), "a **b**");
    EXPECT_EQ(field.field.text(), "a **b**");
    EXPECT_EQ(written.last().at(0).toString(), "a **b**");
    const auto edits = written.count();

    // Toggling emphasis on white space alone writes nothing new.
    field.select(1, 2);
    QTest::keyClick(field.view(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(written.count(), edits);
    EXPECT_EQ(field.field.text(), "a **b**");

    // The text it wrote itself never rebuilds the view: caret and undo survive.
    field.select(1, 1);
    field.field.setText(field.field.text());
    EXPECT_EQ(field.view()->textCursor().position(), 1);
    EXPECT_TRUE(field.view()->document()->isUndoAvailable());

    // Outside changes are shown, and the bound text keeps its form until the next edit.
    field.field.setText("**a**");
    EXPECT_EQ(field.view()->styledText(), styled({run("a", bold)}));
    EXPECT_EQ(field.field.text(), "**a**");
    field.field.setText("_a_");
    EXPECT_EQ(field.view()->styledText(), styled({run("a", italic)}));
    EXPECT_EQ(field.field.text(), "_a_");
    field.select(1, 1);
    QTest::keyClicks(field.view(), "b");
    EXPECT_EQ(field.field.text(), "*ab*");
}

TEST(DescriptionField, PublishesItsCommandsWhileFocusedOncePerEvent) {
    Field field(QStringLiteral("plain [link](https://h) **bold**"));
    ASSERT_TRUE(field.menuValue());
    QSignalSpy published(&FocusedTextFormat::instance(), &FocusedTextFormat::changed);

    // A selection change, its cursor move and typing-style change reach the menu once.
    auto cursor = field.view()->textCursor();
    cursor.setPosition(8);
    field.view()->setTextCursor(cursor);
    field.view()->setCurrentCharFormat(field.view()->currentCharFormat());
    Field::settle();
    EXPECT_EQ(published.count(), 1);
    ASSERT_TRUE(field.menuValue());
    EXPECT_TRUE(field.menuValue()->state.isInLink);

    field.select(11, 15);
    ASSERT_TRUE(field.menuValue());
    EXPECT_EQ(field.menuValue()->state, (TextFormatState{bold, false}));
    const auto count = published.count();
    field.select(11, 15);
    EXPECT_EQ(published.count(), count) << "an unchanged state is not published again";

    field.other.setFocus();
    Field::settle();
    EXPECT_FALSE(field.menuValue());
    EXPECT_EQ(published.count(), count + 1);
    field.focus();
    EXPECT_TRUE(field.menuValue());
}

TEST(DescriptionField, ALinkRequestStartsFromTheLinkOrThePasteboard) {
    struct Case {
        QString clipboard;
        int from, to;
        LinkDraft draft;
    };
    const Case cases[] = {
        {"https://other", 8, 8, {true, "link", "https://h"}},
        {"  https://h/x\n", 0, 5, {false, "plain", "https://h/x"}},
        {"hello", 0, 5, {false, "plain", ""}},
        {"https://a b", 0, 0, {false, "", ""}},
    };
    for (const auto& c : cases) {
        Field field(QStringLiteral("plain [link](https://h)"));
        QApplication::clipboard()->setText(c.clipboard);
        field.select(c.from, c.to);
        QTest::keyClick(field.view(), Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(field.field.linkRequest()) << c.clipboard.toStdString();
        EXPECT_EQ(field.field.linkRequest()->draft, c.draft) << c.clipboard.toStdString();
        ASSERT_TRUE(field.field.linkSheet());
        Field::settle();
        EXPECT_FALSE(field.menuValue()) << "the Format menu has no commands while the sheet is open";
        field.field.linkSheet()->reject();
        Field::settle();
        EXPECT_FALSE(field.field.linkRequest());
    }
}

TEST(DescriptionField, TheSheetsAnswerEditsTheTextAndItsMarkup) {
    Field field(QStringLiteral("see *this* now"));
    field.select(4, 8);
    ASSERT_TRUE(field.menuValue());
    field.menuValue()->editLink();
    auto* sheet = field.field.linkSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->urlField(), "example.com/a");
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    Field::settle();
    EXPECT_EQ(field.field.text(), "see *[this](https://example.com/a)* now");
    EXPECT_FALSE(field.field.linkRequest());
    EXPECT_EQ(field.view()->undoActionName(), "Add Link");

    field.focus();
    field.select(6, 6);
    ASSERT_TRUE(field.menuValue() && field.menuValue()->state.isInLink);
    field.menuValue()->removeLink();
    EXPECT_EQ(field.field.text(), "see *this* now");
}

TEST(DescriptionField, GrowsWithItsTextUpToHalfItsWindow) {
    Field field({}, {560, 600});
    const int line = StyledTextView::measuredHeight("A", field.view()->font(), 10000, 0);
    EXPECT_EQ(field.field.minimumEditorHeight(), 4 * line);
    EXPECT_EQ(field.view()->height(), 4 * line);
    EXPECT_EQ(field.field.maximumEditorHeight(), field.window.contentsRect().height() / 2);
    QString lines;
    for (int i = 0; i < 8; ++i) lines += "line\n";
    field.field.setText(lines);
    EXPECT_GT(field.view()->height(), 4 * line);
    for (int i = 0; i < 40; ++i) lines += "more\n";
    field.field.setText(lines);
    EXPECT_EQ(field.view()->height(), field.window.contentsRect().height() / 2);
    field.window.resize(560, 800);
    Field::settle();
    EXPECT_EQ(field.view()->height(), field.window.contentsRect().height() / 2) << "the window's size is followed";

    DescriptionField alone;
    EXPECT_EQ(alone.maximumEditorHeight(), 12 * line);
}

// ---------------------------------------------------------------------------------------

TEST(FormatCommands, FollowTheFocusedEditor) {
    FormatCommands commands;
    const auto expectItems = [&](bool enabled, bool boldOn, const QString& linkTitle, bool removeEnabled,
                                 const std::string& where) {
        EXPECT_EQ(commands.bold()->isEnabled(), enabled) << where;
        EXPECT_EQ(commands.italic()->isEnabled(), enabled) << where;
        EXPECT_EQ(commands.bold()->isChecked(), boldOn) << where;
        EXPECT_FALSE(commands.italic()->isChecked()) << where;
        EXPECT_EQ(commands.link()->text(), linkTitle) << where;
        EXPECT_EQ(commands.link()->isEnabled(), enabled) << where;
        EXPECT_EQ(commands.removeLink()->isEnabled(), removeEnabled) << where;
    };
    {
        QLineEdit elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        elsewhere.setFocus();
        Field::settle();
        expectItems(false, false, "Add Link…", false, "no editor");
    }
    EXPECT_EQ(commands.bold()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_EQ(commands.link()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_EQ(commands.actions().size(), 5);
    EXPECT_TRUE(commands.actions()[2]->isSeparator());

    Field field(QStringLiteral("plain [link](https://h) **bold**"));
    field.select(2, 2);
    expectItems(true, false, "Add Link…", false, "caret in plain text");
    for (const int at : {6, 8, 10}) {
        field.select(at, at);
        expectItems(true, false, "Edit Link…", true, "caret at " + std::to_string(at));
    }
    field.select(2, 10);
    expectItems(true, false, "Add Link…", false, "a link and more");

    field.select(11, 15);
    expectItems(true, true, "Add Link…", false, "bold");
    field.select(10, 15);
    expectItems(true, false, "Add Link…", false, "plain and bold");
    commands.bold()->trigger();
    Field::settle();
    EXPECT_EQ(field.field.text(), "plain [link](https://h) **bold**");
    field.select(0, 5);
    commands.bold()->trigger();
    Field::settle();
    EXPECT_EQ(field.field.text(), "**plain** [link](https://h) **bold**");
    expectItems(true, true, "Add Link…", false, "made bold");
    commands.bold()->trigger();
    Field::settle();
    EXPECT_EQ(field.field.text(), "plain [link](https://h) **bold**");
    commands.italic()->trigger();
    Field::settle();
    EXPECT_EQ(field.field.text(), "*plain* [link](https://h) **bold**");

    commands.link()->trigger();
    EXPECT_TRUE(field.field.linkSheet());
    field.field.linkSheet()->reject();
    field.focus();

    // With the items in the window, the editor still answers its own keys, once.
    field.window.addActions(commands.actions());
    field.select(0, 5);
    QTest::keyClick(field.view(), Qt::Key_B, Qt::ControlModifier);
    Field::settle();
    EXPECT_EQ(field.field.text(), "***plain*** [link](https://h) **bold**");
    EXPECT_EQ(field.view()->undoActionName(), "Bold");
}

// ---------------------------------------------------------------------------------------

TEST(VideoDetailsFields, FocusPromptsAndSubmit) {
    for (const bool focuses : {false, true}) {
        QWidget window;
        auto* fields = new VideoDetailsFields(&window);
        (new QVBoxLayout(&window))->addWidget(fields);
        fields->setTitlePrompt("clip_01");
        fields->setFocusesTitle(focuses);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(fields->isTitleFocused(), focuses);
        EXPECT_EQ(fields->titleField()->placeholderText(), "clip_01");
        EXPECT_EQ(fields->referenceField()->placeholderText(), "Optional");
        EXPECT_EQ(fields->descriptionField()->textView()->placeholderText(), "Optional");

        QSignalSpy submitted(fields, &VideoDetailsFields::submitted);
        QSignalSpy titles(fields, &VideoDetailsFields::titleChanged);
        QTest::keyClicks(fields->titleField(), "T");
        QTest::keyClick(fields->titleField(), Qt::Key_Return);
        EXPECT_EQ(submitted.count(), 1);
        QTest::keyClick(fields->referenceField(), Qt::Key_Return);
        EXPECT_EQ(submitted.count(), 2);
        QTest::keyClick(fields->descriptionField()->textView(), Qt::Key_Return);
        EXPECT_EQ(submitted.count(), 2) << "Return in the description is a line break";
        EXPECT_EQ(fields->descriptionField()->textView()->document()->blockCount(), 2);
        EXPECT_EQ(titles.count(), 1);
        EXPECT_EQ(fields->title(), "T");
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// Every label and button shows its whole text.
void expectNothingCutOff(const QWidget& root) {
    for (const auto* label : root.findChildren<QLabel*>())
        if (label->isVisible() && !label->wordWrap())
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    for (const auto* button : root.findChildren<QPushButton*>())
        if (button->isVisible()) EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    for (const auto* child : root.findChildren<QWidget*>())
        if (child->isVisible() && child->parentWidget() == &root)
            EXPECT_TRUE(root.rect().contains(child->geometry())) << child->metaObject()->className();
}

void save(QWidget& widget, const QString& name) {
    const QImage picture = widget.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("QUARLO_SCREENSHOTS");
    if (!folder.isEmpty()) EXPECT_TRUE(picture.save(QDir(folder).filePath(name + ".png")));
}

} // namespace

TEST(DescriptionEditorPictures, TheFieldsAndTheLinkSheet) {
    QWidget window;
    window.resize(560, 680);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* fields = new VideoDetailsFields;
    fields->setTitlePrompt("holiday_clip");
    fields->setTitle("Summer in the mountains");
    fields->setDescription(
        "A **walk** above the valley, filmed in *one take*.\nMusic: [the band](https://example.com/band) — "
        "more at https://example.com/more. Émoji too 🎉");
    layout->addWidget(fields);
    layout->addWidget(new VideoDetailsHint);
    layout->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Field::settle();
    expectNothingCutOff(window);
    save(window, "description-fields");

    auto* empty = new VideoDetailsFields;
    QWidget emptyWindow;
    emptyWindow.resize(560, 400);
    auto* emptyLayout = new QVBoxLayout(&emptyWindow);
    emptyLayout->addWidget(empty);
    emptyLayout->addStretch(1);
    emptyWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&emptyWindow));
    save(emptyWindow, "description-fields-empty");

    for (const bool editing : {false, true}) {
        LinkSheet sheet(LinkRequest{
            QUuid::createUuid(), LinkDraft{editing, "the band", editing ? "https://example.com/band" : ""}, {}});
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        Field::settle();
        EXPECT_EQ(sheet.width(), 420);
        expectNothingCutOff(sheet);
        save(sheet, editing ? "link-sheet-edit" : "link-sheet-add");
    }
}
