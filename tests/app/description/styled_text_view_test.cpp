#include "description/styled_text_view.h"
#include "styled_runs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace StyledRuns;

namespace {

// A shown, focused editor with the given text and the caret or selection at [from, to).
class Editor {
public:
    explicit Editor(const StyledText& text = {}) {
        view.resize(400, 200);
        view.setStyledText(text);
        view.onStateChange = [this] { ++stateChanges; };
        view.show();
        view.activateWindow();
        view.setFocus();
        QApplication::processEvents();
    }
    void select(int from, int to) {
        auto cursor = view.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }
    void caret(int at) { select(at, at); }
    // Key presses, one per character; those outside ASCII carry only their text.
    void type(const QString& text) {
        for (const char32_t scalar : text.toUcs4()) {
            if (scalar < 0x80) {
                QTest::keyClick(&view, static_cast<char>(scalar));
                continue;
            }
            const QString character = QString::fromUcs4(&scalar, 1);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
            QApplication::sendEvent(&view, &press);
        }
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&view, key, modifiers); }
    StyledText text() const { return view.styledText(); }
    int caretPosition() const { return view.textCursor().position(); }
    void undo() { view.undo(); }

    StyledTextView view;
    int stateChanges = 0;
};

void paste(Editor& editor, const QString& text) {
    QApplication::clipboard()->setText(text);
    editor.view.paste();
}

} // namespace

// ---------------------------------------------------------------------------------------
// The attribute scheme and the text

TEST(StyledTextView, ShowsStyledTextInOneSchemeAndReadsItBack) {
    Editor editor(styled({run("bold", bold), run("link", italic, "https://h/x"), run(" 😀 é")}));
    EXPECT_EQ(editor.view.plainText(), "boldlink 😀 é");
    const auto block = editor.view.document()->begin();
    std::vector<QTextCharFormat> formats;
    for (auto it = block.begin(); !it.atEnd(); ++it) formats.push_back(it.fragment().charFormat());
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].fontWeight(), QFont::Bold);
    EXPECT_FALSE(formats[0].fontItalic());
    EXPECT_FALSE(formats[0].hasProperty(QTextFormat::FontFamilies)) << "one body font for all runs";
    EXPECT_TRUE(formats[1].fontItalic());
    EXPECT_EQ(formats[1].anchorHref(), "https://h/x");
    EXPECT_EQ(editor.text(), styled({run("bold", bold), run("link", italic, "https://h/x"), run(" 😀 é")}));

    // Neighbouring runs of one style read back as one.
    editor.view.setStyledText(styled({run("a", bold), run("b", bold)}));
    EXPECT_EQ(editor.text(), styled({run("ab", bold)}));
    // Paragraphs read back as line breaks.
    editor.view.setStyledText(DescriptionMarkup::styledText("**one**\n*two*"));
    EXPECT_EQ(DescriptionMarkup::markup(editor.text()), "**one**\n*two*");
}

TEST(StyledTextView, SettingTheTextKeepsTheSelectionThatFitsAndCannotBeUndone) {
    Editor editor(styled({run("hello world")}));
    editor.select(2, 5);
    editor.view.setStyledText(styled({run("goodbye")}));
    EXPECT_EQ(editor.view.textCursor().selectionStart(), 2);
    EXPECT_EQ(editor.view.textCursor().selectionEnd(), 5);
    editor.select(3, 7);
    editor.view.setStyledText(styled({run("hey")}));
    EXPECT_EQ(editor.view.textCursor().selectionStart(), 3);
    EXPECT_EQ(editor.view.textCursor().selectionEnd(), 3);
    EXPECT_FALSE(editor.view.document()->isUndoAvailable());

    // Clearing bold text leaves plain typing.
    editor.view.setStyledText(styled({run("bold", bold)}));
    editor.caret(4);
    editor.view.setStyledText(styled({}));
    editor.type("x");
    EXPECT_EQ(editor.text(), styled({run("x")}));
}

TEST(StyledTextView, CommandBAndITogglesEmphasisAsOneNamedStep) {
    Editor editor(styled({run("plain"), run("bold", bold), run("it", italic)}));
    // With a caret only the typing style changes, and nothing is recorded.
    editor.caret(2);
    editor.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(editor.view.selectionEmphasis(), bold);
    EXPECT_FALSE(editor.view.document()->isUndoAvailable());
    editor.type("X");
    EXPECT_EQ(editor.text(), styled({run("pl"), run("X", bold), run("ain"), run("bold", bold), run("it", italic)}));
    editor.view.setStyledText(styled({run("plain"), run("bold", bold), run("it", italic)}));

    editor.select(0, 11);
    editor.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), styled({run("plainbold", bold), run("it", boldItalic)}));
    EXPECT_EQ(editor.view.undoActionName(), "Bold");
    {
        std::unique_ptr<QMenu> menu(editor.view.contextMenuAt({1, 1}));
        auto* undo = menu->findChild<QAction*>("edit-undo");
        ASSERT_NE(undo, nullptr);
        EXPECT_EQ(undo->text(), "&Undo Bold");
    }
    EXPECT_EQ(editor.view.selectionEmphasis(), bold);
    editor.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), styled({run("plainbold"), run("it", italic)}));
    editor.undo();
    EXPECT_EQ(editor.text(), styled({run("plainbold", bold), run("it", boldItalic)}));
    editor.undo();
    EXPECT_EQ(editor.text(), styled({run("plain"), run("bold", bold), run("it", italic)}));

    editor.select(5, 11);
    EXPECT_EQ(editor.view.selectionEmphasis(), none);
    editor.key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), styled({run("plain"), run("bold", boldItalic), run("it", italic)}));
    EXPECT_EQ(editor.view.undoActionName(), "Italic");
}

TEST(StyledTextView, KeyCommandsNeedControlAlone) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<StyledTextView::KeyCommand> command;
    };
    using Kind = StyledTextView::KeyCommand::Kind;
    const Case cases[] = {
        {Qt::Key_B, Qt::ControlModifier, StyledTextView::KeyCommand{Kind::toggleEmphasis, bold}},
        {Qt::Key_I, Qt::ControlModifier, StyledTextView::KeyCommand{Kind::toggleEmphasis, italic}},
        {Qt::Key_K, Qt::ControlModifier, StyledTextView::KeyCommand{Kind::link, none}},
        {Qt::Key_B, Qt::ControlModifier | Qt::KeypadModifier, StyledTextView::KeyCommand{Kind::toggleEmphasis, bold}},
        {Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
        {Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
        {Qt::Key_B, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
        {Qt::Key_B, Qt::NoModifier, std::nullopt},
        {Qt::Key_U, Qt::ControlModifier, std::nullopt},
    };
    for (const auto& [key, modifiers, command] : cases) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        EXPECT_EQ(StyledTextView::keyCommand(&event), command) << key << " " << modifiers.toInt();
    }

    // Control-K is taken even without a link handler, so the text stays.
    Editor editor(styled({run("keep this")}));
    editor.caret(0);
    editor.key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(editor.view.plainText(), "keep this");
    int requests = 0;
    editor.view.onLinkRequest = [&] { ++requests; };
    editor.key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(requests, 1);
}

TEST(StyledTextView, TheLinkTargetHoldsACaretAtEitherEdgeOfALink) {
    Editor editor(styled({run("ab"), run("link", none, "https://h"), run("cd")}));
    struct Case {
        int from, to;
        bool inLink;
        int location, length;
    };
    const Case cases[] = {
        {2, 2, true, 2, 4},  {4, 4, true, 2, 4},  {6, 6, true, 2, 4},  {3, 5, true, 2, 4},
        {1, 1, false, 1, 0}, {7, 7, false, 7, 0}, {2, 7, false, 2, 5}, {1, 6, false, 1, 5},
    };
    for (const auto& c : cases) {
        editor.select(c.from, c.to);
        const auto target = editor.view.linkTarget();
        EXPECT_EQ(target.link.has_value(), c.inLink) << c.from << "-" << c.to;
        EXPECT_EQ(target.location, c.location) << c.from << "-" << c.to;
        EXPECT_EQ(target.length, c.length) << c.from << "-" << c.to;
    }
    editor.select(3, 3);
    const auto [text, address] = editor.view.linkUnderSelection();
    EXPECT_EQ(text, "link");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->string(), "https://h");
}

TEST(StyledTextView, SelectionEmphasisIsWhatEveryCharacterHas) {
    Editor editor(styled({run("a", bold), run("b", boldItalic), run("c")}));
    editor.select(0, 2);
    EXPECT_EQ(editor.view.selectionEmphasis(), bold);
    editor.select(0, 3);
    EXPECT_EQ(editor.view.selectionEmphasis(), none);
}

TEST(StyledTextView, MeasuresHeightsAtAnyWidth) {
    const QFont font = QApplication::font();
    EXPECT_EQ(StyledTextView::measuredHeight("A", font, 0, 0), StyledTextView::measuredHeight("A", font, 1, 0));
    const int line = StyledTextView::measuredHeight("A", font, 1000, 0);
    EXPECT_GT(line, 0);
    EXPECT_GE(StyledTextView::measuredHeight("A\nB\nC", font, 1000, 0), 3 * line - 2);
    Editor editor(styled({run(std::string(200, 'w') + " words words words words")}));
    EXPECT_GT(editor.view.fittingHeight(100), editor.view.fittingHeight(2000));
}

TEST(StyledTextView, TextFromOtherSourcesEndsInTheScheme) {
    Editor editor;
    auto* mime = new QMimeData;
    mime->setHtml("<span style=\"font-family:serif; font-size:30pt; color:#ff0000\"><b>big</b> red "
                  "<i><a href=\"https://h/ok\">ok</a></i> <a href=\"ftp://h\">ftp</a> <u>under</u>"
                  "<img src=\"/nonexistent.png\"></span>");
    mime->setText("fallback");
    QApplication::clipboard()->setMimeData(mime);
    editor.view.paste();
    EXPECT_EQ(editor.text(),
              styled({run("big", bold), run(" red "), run("ok", italic, "https://h/ok"), run(" ftp under")}));
    for (auto it = editor.view.document()->begin().begin(); !it.atEnd(); ++it) {
        const auto format = it.fragment().charFormat();
        EXPECT_FALSE(format.hasProperty(QTextFormat::FontFamilies));
        EXPECT_FALSE(format.hasProperty(QTextFormat::FontPointSize));
        if (!format.isAnchor()) EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
    }
    EXPECT_EQ(editor.view.undoActionName(), "");

    // An input method's composition changes nothing until it is committed.
    editor.view.setStyledText({});
    QInputMethodEvent composing("**a**", {});
    QApplication::sendEvent(&editor.view, &composing);
    EXPECT_EQ(editor.view.plainText(), "");
    QInputMethodEvent commit;
    commit.setCommitString("é");
    QApplication::sendEvent(&editor.view, &commit);
    EXPECT_EQ(editor.text(), styled({run("é")}));
}

// ---------------------------------------------------------------------------------------
// Typed markdown and addresses

TEST(StyledTextView, TypedMarkdownBecomesStyledWhenItsLastMarkerIsTyped) {
    struct Case {
        QString typed;
        StyledText expected;
        QString undoName;
    };
    const Case cases[] = {
        {"see **this*", styled({run("see **this*")}), ""},
        {"see **this**", styled({run("see "), run("this", bold)}), "Bold"},
        {"a *b*", styled({run("a "), run("b", italic)}), "Italic"},
        {"x __y__", styled({run("x "), run("y", bold)}), "Bold"},
        {"snake_case_", styled({run("snake_case_")}), ""},
        {"_edge_", styled({run("edge", italic)}), "Italic"},
        {"read [the docs](https://h/a)", styled({run("read "), run("the docs", none, "https://h/a")}), "Add Link"},
        {"(nothing)", styled({run("(nothing)")}), ""},
        {"[a](https://h/*b*", styled({run("[a](https://h/*b*")}), ""},
        {"😀 **é**", styled({run("😀 "), run("é", bold)}), "Bold"},
    };
    for (const auto& c : cases) {
        Editor editor;
        editor.type(c.typed);
        EXPECT_EQ(editor.text(), c.expected) << c.typed.toStdString();
        EXPECT_EQ(editor.view.undoActionName(), c.undoName) << c.typed.toStdString();
    }

    Editor editor;
    editor.type("**word**");
    EXPECT_EQ(editor.caretPosition(), 4);
    editor.type("z");
    EXPECT_EQ(editor.text(), styled({run("word", bold), run("z")}));
    editor.undo();
    EXPECT_EQ(editor.view.plainText(), "word");
    editor.undo();
    EXPECT_EQ(editor.view.plainText(), "**word**");
}

TEST(StyledTextView, ATypedAddressBecomesALinkAfterTheWhiteSpaceThatEndsIt) {
    // (Tab moves the focus on; it types nothing.)
    for (const auto key : {Qt::Key_Space, Qt::Key_Return}) {
        Editor editor;
        editor.type("see https://h/x.");
        editor.key(key);
        const QString separator = key == Qt::Key_Space ? " " : "\n";
        EXPECT_EQ(editor.text(),
                  styled({run("see "), run("https://h/x", none, "https://h/x"), run(("." + separator).toStdString())}));
        EXPECT_EQ(editor.view.undoActionName(), "Add Link");
        editor.type("more");
        EXPECT_EQ(editor.text().runs.back().link, std::nullopt) << "typing after it is not linked";
    }

    Editor editor;
    editor.type("go https://h/a, ");
    editor.undo();
    EXPECT_EQ(editor.text(), styled({run("go https://h/a, ")})) << "the first undo takes back the link only";
    editor.undo();
    EXPECT_EQ(editor.view.plainText(), "");

    // An address that holds a link or a bracket stays as it is.
    Editor linked(styled({run("https://h/a", none, "https://other"), run(" and")}));
    linked.caret(11);
    linked.type(" ");
    EXPECT_EQ(DescriptionMarkup::markup(linked.text()), "[https://h/a](https://other)  and");
    Editor bracket;
    bracket.type("https://h/[a] ");
    EXPECT_EQ(bracket.text(), styled({run("https://h/[a] ")}));
}

TEST(StyledTextView, ShiftReturnStartsAParagraphAsReturnDoes) {
    Editor editor;
    editor.type("a");
    editor.key(Qt::Key_Return, Qt::ShiftModifier);
    editor.type("b");
    EXPECT_EQ(editor.view.document()->blockCount(), 2);
    EXPECT_EQ(editor.view.plainText(), "a\nb");
}

// ---------------------------------------------------------------------------------------
// Pasting

TEST(StyledTextView, PastedPlainTextIsReadAsMarkup) {
    Editor editor;
    paste(editor, "**a** b https://h/c");
    EXPECT_EQ(editor.text(), styled({run("a", bold), run(" b "), run("https://h/c", none, "https://h/c")}));

    Editor boldTyping;
    boldTyping.key(Qt::Key_B, Qt::ControlModifier);
    paste(boldTyping, "x *y*");
    EXPECT_EQ(boldTyping.text(), styled({run("x ", bold), run("y", boldItalic)}));

    Editor inLink(styled({run("ab", none, "https://h")}));
    inLink.caret(1);
    paste(inLink, "x[y](https://o)");
    EXPECT_EQ(inLink.text(),
              styled({run("ax", none, "https://h"), run("y", none, "https://o"), run("b", none, "https://h")}));
}

TEST(StyledTextView, AnAddressPastedOntoASelectionLinksIt) {
    Editor editor(styled({run("one word here")}));
    editor.select(3, 9); // " word " with its spaces
    paste(editor, "  https://h/w\n");
    EXPECT_EQ(editor.text(), styled({run("one "), run("word", none, "https://h/w"), run(" here")}));
    EXPECT_EQ(editor.view.undoActionName(), "Add Link");
    EXPECT_EQ(editor.caretPosition(), 8);

    struct Case {
        StyledText text;
        int from, to;
    };
    const Case refused[] = {
        {DescriptionMarkup::styledText("a x\ny b"), 2, 5},
        {styled({run("a [b] c")}), 2, 5},
        {styled({run("a   b")}), 2, 3},
    };
    for (const auto& c : refused) {
        Editor other(c.text);
        other.select(c.from, c.to);
        paste(other, "https://h/p");
        const auto text = other.view.plainText();
        EXPECT_TRUE(text.contains("https://h/p")) << text.toStdString();
        EXPECT_TRUE(other.view.linkAt(static_cast<int>(text.indexOf("https://h/p")))) << text.toStdString();
    }
    Editor caret(styled({run("a  b")}));
    caret.caret(2);
    paste(caret, "https://h/q");
    EXPECT_EQ(caret.text(), styled({run("a "), run("https://h/q", none, "https://h/q"), run(" b")}));
}

// ---------------------------------------------------------------------------------------
// Links

TEST(StyledTextView, ApplyingALinkKeepsOrSetsTheEmphasisAndTrimsTheLink) {
    Editor editor(styled({run("x "), run("bo", bold), run("ld", boldItalic, "https://h"), run(" y")}));
    editor.caret(5);
    editor.view.applyLink("ld", address("https://new"));
    EXPECT_EQ(editor.text(), styled({run("x "), run("bo", bold), run("ld", boldItalic, "https://new"), run(" y")}))
        << "the link covers only its own text";
    EXPECT_EQ(editor.view.undoActionName(), "Edit Link");

    Editor same(styled({run("a", bold, "https://h"), run("b", italic, "https://h")}));
    same.caret(1);
    same.view.applyLink("ab", address("https://new"));
    EXPECT_EQ(same.text(), styled({run("a", bold, "https://new"), run("b", italic, "https://new")}));
    same.caret(1);
    same.view.applyLink("  changed ", address("https://c"));
    EXPECT_EQ(same.text(), styled({run("  ", bold), run("changed", bold, "https://c"), run(" ", bold)}));
    EXPECT_EQ(same.caretPosition(), 10);

    // A selection that starts at a paragraph break takes its plain style.
    Editor lines(DescriptionMarkup::styledText("a\n**b**"));
    lines.select(1, 3);
    lines.view.applyLink("new", address("https://n"));
    EXPECT_EQ(lines.text(), styled({run("a"), run("new", none, "https://n")}));

    Editor add(styled({run("ab")}));
    add.caret(1);
    add.view.applyLink("new", address("mailto:a@b"));
    EXPECT_EQ(add.text(), styled({run("a"), run("new", none, "mailto:a@b"), run("b")}));
    EXPECT_EQ(add.view.undoActionName(), "Add Link");
}

TEST(StyledTextView, RemovingALinkKeepsItsTextAndEmphasis) {
    Editor editor(styled({run("a"), run("li", bold, "https://h"), run("nk", none, "https://h")}));
    editor.caret(3);
    editor.view.removeLink();
    EXPECT_EQ(editor.text(), styled({run("a"), run("li", bold), run("nk")}));
    EXPECT_EQ(editor.view.undoActionName(), "Remove Link");
    editor.caret(5);
    editor.type("x");
    EXPECT_EQ(editor.text().runs.back(), run("nkx"));
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.text(), styled({run("a"), run("li", bold, "https://h"), run("nk", none, "https://h")}));
}

TEST(StyledTextView, TheContextMenuOfALinkOpensAndEditsIt) {
    Editor editor(styled({run("go "), run("there", none, "https://h/t"), run(" now")}));
    std::vector<QUrl> opened;
    int requests = 0;
    editor.view.openLink = [&](const QUrl& url) { opened.push_back(url); };
    editor.view.onLinkRequest = [&] { ++requests; };

    const QRect caretAt = editor.view.cursorRect([&] {
        QTextCursor cursor(editor.view.document());
        cursor.setPosition(5);
        return cursor;
    }());
    const QPoint inLink = caretAt.center() + QPoint(2, 0);
    EXPECT_EQ(editor.view.characterIndexAt(inLink), 5);
    std::unique_ptr<QMenu> menu(editor.view.contextMenuAt(inLink));
    const auto items = menu->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Open Link");
    EXPECT_EQ(items[1]->text(), "Edit Link…");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(editor.view.textCursor().selectionStart(), 3);
    EXPECT_EQ(editor.view.textCursor().selectionEnd(), 8);
    items[0]->trigger();
    items[1]->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://h/t"));
    EXPECT_EQ(requests, 1);

    std::unique_ptr<QMenu> plain(
        editor.view.contextMenuAt(editor.view.cursorRect(QTextCursor(editor.view.document())).center()));
    for (auto* item : plain->actions()) EXPECT_NE(item->text(), "Open Link");

    // A click only places the caret; a Control-click opens.
    QTest::mouseClick(editor.view.viewport(), Qt::LeftButton, {}, inLink);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(editor.view.textCursor().hasSelection());
    QTest::mouseClick(editor.view.viewport(), Qt::LeftButton, Qt::ControlModifier, inLink);
    EXPECT_EQ(opened.size(), 2u);
}
