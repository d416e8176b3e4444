// The design pane on the simulated page service: the template section with its import review
// and export, the fonts section and the stylesheets section, driven as the user drives them.
#include "common/date_text.h"
#include "page_model_support.h"
#include "settings/design_settings_view.h"
#include "settings/font_section.h"
#include "settings/html_template_document.h"
#include "settings/stylesheets_section.h"
#include "settings/template_import_review.h"
#include "support/font_fixtures.h"
#include "support/temp_dir.h"
#include "widgets/elided_label.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Picker = FontSection::Picker;

namespace {

const std::string cleanTemplate =
    "<html><head>{{head}}</head><body>{{player}} \u201Cd\u00E9j\u00E0\u201D</body></html>";

class DesignPaneTest : public PageModelFixture {
protected:
    // The pane in a window; it reads the page settings as it appears.
    void show(FakePageService::State state = {}) {
        make(std::move(state));
        context.openURL = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        view = new DesignSettingsView(&context, model.get());
        column->addWidget(view);
        window->resize(640, 900);
        window->show();
        ASSERT_TRUE(processUntil([this] { return model->loadState() == PageModel::Load::loaded(); }));
    }
    std::filesystem::path file(const std::string& name, const std::string& html) {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << html;
        return path;
    }
    TemplateSection* templates() const { return view->templateSection(); }
    FontSection* fonts() const { return view->fontSection(); }
    StylesheetsSection* stylesheets() const { return view->stylesheetsSection(); }
    QStringList menuTitles() const {
        QStringList titles;
        for (QAction* action : templates()->exportMenu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return titles;
    }
    bool customSelectable() const {
        return qobject_cast<QStandardItemModel*>(templates()->templatePicker()->model())->item(3)->isEnabled();
    }
    QStringList pickerTitles(Picker picker) const {
        QStringList titles;
        QComboBox* box = fonts()->picker(picker);
        for (int i = 0; i < box->count(); ++i) titles << box->itemText(i);
        return titles;
    }
    TemplateImportReview* import(const std::string& name, const std::string& html) {
        templates()->templateFileChosen(file(name, html));
        processUntil([this] { return templates()->reviewSheet() != nullptr; }, std::chrono::milliseconds(200));
        return templates()->reviewSheet();
    }

    QuarloTest::TempDir folder;
    SiteSettingsContext context{QuarloTest::siteAccess().site, false};
    std::unique_ptr<QWidget> window;
    DesignSettingsView* view = nullptr;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(DesignPaneTest, TheReviewSheetRefusesMissingPlaceholdersAndAsksAboutUnknownOnes) {
    struct Case {
        const char* name;
        std::string html;
        QString title;
        QString missing; // empty: no missing text
        int unknownRows;
        QString defaultButton;
        bool hasCancel;
    };
    const Case cases[] = {
        {"no player", "<html>{{head}}</html>", "Quarlo Cannot Import This File",
         "The file does not contain {{player}}. A page cannot play its video without them.", 0, "OK", false},
        {"neither", "<html></html>", "Quarlo Cannot Import This File",
         "The file does not contain {{head}} and {{player}}. A page cannot play its video without them.", 0, "OK",
         false},
        {"missing and unknown", "<html>{{head}}{{ titel }}</html>", "Quarlo Cannot Import This File",
         "The file does not contain {{player}}. A page cannot play its video without them.", 1, "OK", false},
        {"unknown only", "<html>{{head}}{{player}}{{titel}}</html>", "Check the Placeholders", "", 1, "Use It Anyway",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show();
        const auto before = model->draft();
        TemplateImportReview* sheet = import("page.html", c.html);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(model->draft(), before);
        EXPECT_EQ(sheet->title()->text(), c.title);
        EXPECT_EQ(sheet->missingText() ? sheet->missingText()->text() : QString(), c.missing);
        EXPECT_EQ(sheet->unknownBox() != nullptr, c.unknownRows > 0);
        if (sheet->unknownBox())
            EXPECT_EQ(sheet->unknownBox()->widget()->findChildren<QLabel*>().size(), c.unknownRows);
        EXPECT_EQ(sheet->defaultButton()->text(), c.defaultButton);
        EXPECT_TRUE(sheet->defaultButton()->isDefault());
        EXPECT_EQ(sheet->cancelButton() != nullptr, c.hasCancel);
        // Return takes the file only where the sheet offers to use it.
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_TRUE(processUntil([this] { return templates()->reviewSheet() == nullptr; }));
        EXPECT_FALSE(model->importReview());
        EXPECT_EQ(model->draft().template_, c.hasCancel ? PageTemplateChoice::custom : before.template_);
        EXPECT_EQ(model->draft().templateFile.has_value(), c.hasCancel);
    }
}

TEST_F(DesignPaneTest, EscapeDropsAReviewedFileAndALongListScrollsInItsBox) {
    show();
    std::string html = "<html>{{head}}{{player}}";
    for (int i = 0; i < 30; ++i) html += "{{unknown-" + std::to_string(i) + std::string(80, 'x') + "}}";
    TemplateImportReview* sheet = import("long.html", html + "</html>");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->unknownBox());
    EXPECT_LE(sheet->unknownBox()->height(), 120);
    EXPECT_LE(sheet->width(), 440);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(processUntil([this] { return templates()->reviewSheet() == nullptr; }));
    EXPECT_FALSE(model->importReview());
    EXPECT_FALSE(model->draft().templateFile);
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::automatic);
}

TEST_F(DesignPaneTest, AnImportedFileIsOfferedAsCustomAndExportedFromTheDraftAsUTF8) {
    show();
    EXPECT_FALSE(customSelectable());
    EXPECT_TRUE(templates()->customName()->isHidden());
    EXPECT_EQ(menuTitles(), QStringList({"Automatic Template\u2026", "Light Template\u2026", "Dark Template\u2026"}));
    EXPECT_TRUE(templates()->footerText()->text().startsWith(
        "A custom template is an HTML file with {{head}} and {{player}}. To make one,"));

    EXPECT_FALSE(import("mine.html", cleanTemplate));
    EXPECT_EQ(templates()->templatePicker()->currentText(), "Custom");
    EXPECT_TRUE(customSelectable());
    EXPECT_EQ(templates()->customName()->text(), "mine.html");
    EXPECT_EQ(templates()->customDetail()->text(), "Not saved");
    EXPECT_EQ(menuTitles(), QStringList({"Automatic Template\u2026", "Light Template\u2026", "Dark Template\u2026",
                                         "---", "Custom Template\u2026"}));

    // The draft's file is exported at once, without a read of the bucket.
    templates()->exportMenu()->actions().last()->trigger();
    ASSERT_TRUE(processUntil([this] { return templates()->exportPanel() != nullptr; }));
    EXPECT_EQ(service->calls("exportTemplate"), 0);
    const auto target = folder.path() / "exported.html";
    templates()->exportPanel()->selectFile(QString::fromStdString(target.string()));
    static_cast<QDialog*>(templates()->exportPanel())->accept();
    ASSERT_TRUE(processUntil([this] { return !model->pendingExport(); }));
    EXPECT_FALSE(model->problem());
    EXPECT_EQ(QuarloTest::fileBytes(target), QuarloCore::Bytes(cleanTemplate.begin(), cleanTemplate.end()));
    EXPECT_TRUE(processUntil([this] { return templates()->exportPanel() == nullptr; }));
}

TEST_F(DesignPaneTest, ABuiltInExportShowsItsProgressAndACancelledPanelReportsNothing) {
    show();
    clock.hold();
    templates()->exportMenu()->actions().at(2)->trigger();
    EXPECT_TRUE(model->isPreparingExport());
    EXPECT_FALSE(templates()->exportButton()->isEnabled());
    EXPECT_TRUE(templates()->exportProgress()->isVisibleTo(window.get()));
    clock.release();
    ASSERT_TRUE(processUntil([this] { return templates()->exportPanel() != nullptr; }));
    EXPECT_TRUE(templates()->exportButton()->isEnabled());
    EXPECT_FALSE(templates()->exportProgress()->isVisibleTo(window.get()));
    EXPECT_EQ(templates()->exportPanel()->selectedFiles().value(0).section('/', -1), "Quarlo Dark Template.html");

    templates()->exportPanel()->reject();
    EXPECT_TRUE(processUntil([this] { return !model->pendingExport(); }));
    EXPECT_FALSE(model->problem());
    EXPECT_TRUE(templates()->exportButton()->isEnabled());
}

TEST_F(DesignPaneTest, TheCustomTemplateRowFollowsTheSavedSettingsNotThePicker) {
    const auto imported = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20'000));
    struct Case {
        std::optional<std::string> fileName;
        QString shown;
    };
    for (const auto& c : {Case{"studio.html", "studio.html"}, Case{std::nullopt, "template.html"}}) {
        FakePageService::State state;
        state.settings.template_ = PageTemplateChoice::light;
        state.settings.customTemplate = CustomTemplateInfo{c.fileName, imported};
        show(state);
        EXPECT_EQ(templates()->templatePicker()->currentText(), "Light");
        EXPECT_TRUE(customSelectable());
        EXPECT_EQ(templates()->customName()->text(), c.shown);
        EXPECT_EQ(templates()->customDetail()->text(), "Imported " + abbreviatedDateTime(imported));
        EXPECT_EQ(menuTitles().size(), 5);
    }
}

TEST_F(DesignPaneTest, VisitSiteOpensTheFoundPageAndNothingWhenTheLookupFails) {
    FakePageService::State state;
    state.latestPage = boost::urls::url("https://www.example.com/harbour");
    show(state);
    clock.hold();
    templates()->visitButton()->click();
    EXPECT_FALSE(templates()->visitButton()->isEnabled());
    EXPECT_TRUE(templates()->visitProgress()->isVisibleTo(window.get()));
    clock.release();
    ASSERT_TRUE(processUntil([this] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.com/harbour?quarlo-visit=1767225600123"});
    EXPECT_TRUE(templates()->visitButton()->isEnabled());

    accessFailure = errorPointer(std::runtime_error("The site has no R2 API Token on this computer."));
    templates()->visitButton()->click();
    ASSERT_TRUE(processUntil([this] { return model->problem().has_value(); }));
    EXPECT_EQ(problemTitle(), "Cannot Find a Page to Visit");
    EXPECT_EQ(opened.size(), 1u);
}

TEST(HTMLTemplateDocument, WritesTheTextAsUTF8AndReadsOnlyUTF8Back) {
    QuarloTest::TempDir folder;
    for (const std::string& html : {std::string("<p>\u201CCaf\u00E9\u201D \u2014 na\u00EFve</p>"), std::string()}) {
        const auto file = folder.path() / "t.html";
        HTMLTemplateDocument(html).write(file);
        EXPECT_EQ(QuarloTest::fileBytes(file), QuarloCore::Bytes(html.begin(), html.end()));
        EXPECT_EQ(HTMLTemplateDocument::read(file).html(), html);
    }
    const auto latin1 = folder.path() / "latin1.html";
    std::ofstream(latin1, std::ios::binary) << "<p>Caf\xE9</p>";
    const std::pair<std::filesystem::path, std::string> refused[] = {{latin1, "latin1.html"}, {folder.path(), ""}};
    for (const auto& [path, name] : refused) {
        try {
            HTMLTemplateDocument::read(path);
            ADD_FAILURE() << path << " was read";
        } catch (const CorruptFileError& error) {
            EXPECT_NE(error.description().find("isn\u2019t in the correct format"), std::string::npos);
        }
    }
    EXPECT_THROW(HTMLTemplateDocument::fromContents(std::nullopt, "none.html"), CorruptFileError);
}

TEST_F(DesignPaneTest, ThePickersOfferTheFirstChoiceTheFamiliesOnOfferAndAnEarlierChoice) {
    struct Case {
        const char* name;
        PageFonts fonts;
        QStringList text, headings, tooltips;
        QString headingShown;
    };
    const Case cases[] = {
        {"nothing on offer", PageFonts{}, {"Inter"}, {"Same as text"}, {"Same as heading"}, "Same as text"},
        {"hosted and a stylesheet",
         PageFonts{"Source Serif 4",
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   {PageStylesheet{"https://f.example/a.css", {"Lato", "Source Serif 4"}, {}}}},
         {"Inter", "Source Serif 4", "Lato"},
         {"Same as text", "Source Serif 4", "Lato"},
         {"Same as heading", "Source Serif 4", "Lato"},
         "Same as text"},
        {"a heading font that left the offer",
         PageFonts{std::nullopt, std::nullopt, "Lato", std::nullopt, {}},
         {"Inter"},
         {"Same as text", "Lato"},
         {"Same as heading"},
         "Lato"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePageService::State state;
        state.settings.fonts = c.fonts;
        show(state);
        EXPECT_EQ(pickerTitles(Picker::text), c.text);
        EXPECT_EQ(pickerTitles(Picker::headings), c.headings);
        EXPECT_EQ(pickerTitles(Picker::tooltips), c.tooltips);
        EXPECT_EQ(fonts()->picker(Picker::headings)->currentText(), c.headingShown);
    }

    // A family on this computer is shown in its own face, one that is not in the application's.
    FakePageService::State faces;
    faces.settings.fonts = PageFonts{"Liberation Serif",
                                     "Liberation Serif",
                                     std::nullopt,
                                     std::nullopt,
                                     {PageStylesheet{"https://f.example/a.css", {"No Such Family 7"}, {}}}};
    show(faces);
    QComboBox* text = fonts()->picker(Picker::text);
    ASSERT_EQ(text->count(), 3);
    EXPECT_EQ(text->itemData(1, Qt::FontRole).value<QFont>().family(), "Liberation Serif");
    EXPECT_EQ(text->itemData(2, Qt::FontRole).value<QFont>().family(), QApplication::font(text).family());
    EXPECT_EQ(text->font().family(), "Liberation Serif");
    EXPECT_EQ(fonts()->picker(Picker::headings)->itemData(0, Qt::FontRole).value<QFont>().family(),
              QApplication::font(text).family());

    // Choosing one font leaves the other two.
    FakePageService::State state;
    state.settings.fonts = PageFonts{"Source Serif 4",
                                     "Source Serif 4",
                                     std::nullopt,
                                     std::nullopt,
                                     {PageStylesheet{"https://f.example/a.css", {"Lato"}, {}}}};
    show(state);
    fonts()->choose(Picker::headings, 2);
    EXPECT_EQ(model->draft().fonts.text, "Source Serif 4");
    EXPECT_EQ(model->draft().fonts.headings, "Lato");
    EXPECT_EQ(model->draft().fonts.tooltips, std::nullopt);
    EXPECT_EQ(fonts()->picker(Picker::headings)->currentText(), "Lato");
}

TEST_F(DesignPaneTest, AGoogleFontIsDownloadedByItsTrimmedNameAndAFailureKeepsTheName) {
    show();
    fonts()->askForFamily();
    ASSERT_TRUE(fonts()->prompt());
    EXPECT_FALSE(fonts()->downloadButton()->isEnabled());
    fonts()->promptField()->setText(" \n ");
    EXPECT_FALSE(fonts()->downloadButton()->isEnabled());
    fonts()->promptField()->setText("  Source Serif 4\n");
    ASSERT_TRUE(fonts()->downloadButton()->isEnabled());
    clock.hold();
    fonts()->downloadButton()->click();
    EXPECT_TRUE(processUntil([this] { return fonts()->prompt() == nullptr; }));
    EXPECT_TRUE(fonts()->googleFontsProgress()->isVisibleTo(window.get()));
    EXPECT_FALSE(fonts()->fontFilesProgress()->isVisibleTo(window.get()));
    EXPECT_FALSE(fonts()->googleFontsButton()->isEnabled());
    EXPECT_FALSE(fonts()->fontFilesButton()->isEnabled());
    clock.release();
    ASSERT_TRUE(processUntil([this] { return !model->fontRead(); }));
    EXPECT_EQ(model->draft().fonts.hostedFamily, "Source Serif 4");
    EXPECT_EQ(fonts()->picker(Picker::text)->currentText(), "Source Serif 4");
    EXPECT_EQ(fonts()->removeButton()->text(), "Remove Source Serif 4");
    EXPECT_TRUE(fonts()->family().isEmpty());

    // Cancel keeps what was typed; so does a failed download.
    fonts()->askForFamily();
    fonts()->promptField()->setText("Lobster");
    fonts()->prompt()->reject();
    EXPECT_TRUE(processUntil([this] { return fonts()->prompt() == nullptr; }));
    EXPECT_EQ(fonts()->family(), "Lobster");
    service->failCall("prepareFont", 2,
                      errorPointer(FakePageService::SimulatedError(FakePageService::SimulatedError::Case::fontFailed)));
    fonts()->askForFamily();
    EXPECT_EQ(fonts()->promptField()->text(), "Lobster");
    fonts()->downloadButton()->click();
    ASSERT_TRUE(processUntil([this] { return model->problem().has_value(); }));
    EXPECT_EQ(problemTitle(), "Cannot Copy the Font");
    EXPECT_EQ(fonts()->family(), "Lobster");
    EXPECT_EQ(model->draft().fonts.hostedFamily, "Source Serif 4");

    // Removing the hosted font that is the text font brings the text picker back to its first choice.
    fonts()->removeButton()->click();
    EXPECT_EQ(fonts()->picker(Picker::text)->currentText(), "Inter");
    EXPECT_TRUE(fonts()->removeButton()->isHidden());
}

TEST_F(DesignPaneTest, FontFilesAreImportedAndAnEmptyChoiceStartsNothing) {
    show();
    fonts()->importFontFiles({});
    EXPECT_FALSE(model->fontRead());
    EXPECT_EQ(service->calls("prepareFont"), 0);
    fonts()->chooseFontFiles();
    ASSERT_TRUE(fonts()->fontFilePanel());
    EXPECT_EQ(fonts()->fontFilePanel()->fileMode(), QFileDialog::ExistingFiles);
    fonts()->fontFilePanel()->reject();
    EXPECT_EQ(service->calls("prepareFont"), 0);

    fonts()->importFontFiles({folder.path() / "Harbour Sans.woff2", folder.path() / "Harbour Sans Bold.woff2"});
    EXPECT_TRUE(fonts()->fontFilesProgress()->isVisibleTo(window.get()));
    ASSERT_TRUE(processUntil([this] { return !model->fontRead(); }));
    EXPECT_EQ(model->draft().fonts.hostedFamily, "Harbour Sans");
    EXPECT_EQ(model->draft().fonts.text, "Harbour Sans");
}

TEST_F(DesignPaneTest, StylesheetsAreAddedListedWithTheirFamiliesAndRemoved) {
    FakePageService::State state;
    state.settings.fonts.stylesheets = {PageStylesheet{"https://plain.example/x.css", {}, {}}};
    show(state);
    ASSERT_EQ(stylesheets()->rows().size(), 1u);
    EXPECT_FALSE(stylesheets()->rows()[0].families);

    stylesheets()->field()->setPlainText("  \n ");
    EXPECT_FALSE(stylesheets()->addButton()->isEnabled());
    stylesheets()->field()->setPlainText(" <link rel=\"stylesheet\" href=\"https://use.example/kit.css\">\n");
    ASSERT_TRUE(stylesheets()->addButton()->isEnabled());
    clock.hold();
    QTest::keyClick(stylesheets()->field(), Qt::Key_Return);
    EXPECT_TRUE(stylesheets()->progress()->isVisibleTo(window.get()));
    EXPECT_FALSE(stylesheets()->addButton()->isEnabled());
    EXPECT_FALSE(fonts()->googleFontsButton()->isEnabled());
    EXPECT_FALSE(fonts()->fontFilesButton()->isEnabled());
    EXPECT_FALSE(fonts()->googleFontsProgress()->isVisibleTo(window.get()));
    clock.release();
    ASSERT_TRUE(processUntil([this] { return !model->fontRead(); }));
    EXPECT_TRUE(stylesheets()->field()->toPlainText().isEmpty());
    ASSERT_EQ(stylesheets()->rows().size(), 2u);
    EXPECT_EQ(stylesheets()->rows()[1].address->fullText(), "https://use.example/kit.css");
    ASSERT_TRUE(stylesheets()->rows()[1].families);
    EXPECT_EQ(stylesheets()->rows()[1].families->text(), "ff-meta-serif-web-pro and soleil");

    // An address already listed keeps its place with the families of the new read.
    stylesheets()->field()->setPlainText("https://plain.example/x.css");
    stylesheets()->addButton()->click();
    ASSERT_TRUE(processUntil([this] { return stylesheets()->field()->toPlainText().isEmpty(); }));
    ASSERT_EQ(stylesheets()->rows().size(), 2u);
    EXPECT_EQ(stylesheets()->rows()[0].address->fullText(), "https://plain.example/x.css");
    EXPECT_TRUE(stylesheets()->rows()[0].families);

    // A refused text stays in the field with the model's problem.
    stylesheets()->field()->setPlainText("http://insecure.example/a.css");
    stylesheets()->addButton()->click();
    ASSERT_TRUE(processUntil([this] { return model->problem().has_value(); }));
    EXPECT_EQ(problemTitle(), "Cannot Add the Stylesheet");
    // The alert shows the message as it is, the element's name included.
    ASSERT_TRUE(processUntil([this] { return view->form()->problemAlert()->alert() != nullptr; }));
    const auto* shown = view->form()->problemAlert()->alert()->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text().toStdString(), model->problem()->message);
    EXPECT_NE(model->problem()->message.find("<link>"), std::string::npos);
    EXPECT_EQ(stylesheets()->field()->toPlainText(), "http://insecure.example/a.css");
    EXPECT_EQ(stylesheets()->rows().size(), 2u);

    fonts()->choose(Picker::headings, 2);
    EXPECT_EQ(model->draft().fonts.headings, "soleil");
    stylesheets()->rows()[1].remove->click();
    stylesheets()->rows()[0].remove->click();
    EXPECT_TRUE(stylesheets()->rows().empty());
    EXPECT_EQ(model->draft().fonts.headings, std::nullopt);
    EXPECT_EQ(fonts()->picker(Picker::headings)->currentText(), "Same as text");
}

TEST_F(DesignPaneTest, ReturnInTheStylesheetFieldAddsAndDoesNotSaveTheChanges) {
    show();
    model->chooseTemplate(PageTemplateChoice::dark);
    ASSERT_TRUE(view->form()->saveBar()->saveButton()->isEnabled());
    stylesheets()->field()->setFocus();
    stylesheets()->field()->setPlainText("https://use.example/kit.css");
    QTest::keyClick(stylesheets()->field(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([this] { return stylesheets()->rows().size() == 1; }));
    EXPECT_EQ(service->calls("savePage"), 0);
    EXPECT_TRUE(model->hasChanges(PageDraft::Part::design));

    // Saved, the design reaches the service and the pane shows it as stored.
    view->form()->saveBar()->saveButton()->click();
    ASSERT_TRUE(processUntil([this] { return !model->saving() && service->calls("savePage") == 1; }));
    EXPECT_FALSE(model->hasChanges(PageDraft::Part::design));
    EXPECT_EQ(fake->state().settings.template_, PageTemplateChoice::dark);
    EXPECT_EQ(fake->state().settings.fonts.stylesheets.size(), 1u);
}

TEST_F(DesignPaneTest, ASavePanelLeftOpenWhenThePaneGoesAwayEndsTheExport) {
    show();
    templates()->exportMenu()->actions().at(0)->trigger();
    ASSERT_TRUE(processUntil([this] { return templates()->exportPanel() != nullptr; }));
    const QPointer<QFileDialog> panel = templates()->exportPanel();
    window.reset();
    EXPECT_FALSE(panel);
    EXPECT_FALSE(model->pendingExport());
    EXPECT_FALSE(model->problem());
}
