#include "preview/pane_pages.h"

#include "settings/design_settings_view.h"
#include "settings/font_section.h"
#include "settings/page_model.h"
#include "settings/site_settings_tabs.h"
#include "settings/stylesheets_section.h"
#include "simulation/fake_page_service.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

namespace Quarlo {

namespace {

// Holds the simulated service's waits while set, so that work in progress stays on screen.
struct Hold {
    std::atomic<bool> holding{false};
};

Async<void> heldSleep(std::shared_ptr<Hold> hold, QuarloCore::ContinuousClock::duration) {
    while (hold->holding.load()) co_await QuarloCore::sleep(std::chrono::milliseconds(5));
}

BucketAccess previewAccess() {
    SiteSettings site{"preview-account", "preview-videos", "", *Hostname::parse("media.preview.example"),
                      *Hostname::parse("videos.preview.example")};
    return BucketAccess{site, R2Credentials{"preview-token", "preview-key", "preview-secret", std::nullopt}};
}

// A site with a saved custom template, a hosted font and two stylesheets.
FakePageService::State designedSite() {
    FakePageService::State state;
    state.settings.template_ = PageTemplateChoice::dark;
    state.settings.customTemplate = CustomTemplateInfo{
        "studio-page.html", std::chrono::system_clock::time_point(std::chrono::seconds(1'766'000'000))};
    state.customHTML = FakePageService::builtInTemplate(PageTemplateChoice::dark);
    state.settings.fonts = PageFonts{
        "Liberation Serif",
        "Liberation Serif",
        "DejaVu Sans",
        std::nullopt,
        {PageStylesheet{"https://fonts.preview.example/css2?family=DejaVu+Sans&family=Liberation+Sans&display=swap",
                        {"DejaVu Sans", "Liberation Sans"},
                        {"https://fonts.preview.example"}},
         PageStylesheet{
             "https://use.typekit.preview.example/kits/harbour-studio/2024-autumn/abc1234def5678.css", {}, {}}}};
    state.latestPage = boost::urls::url("https://videos.preview.example/harbour-walk");
    return state;
}

} // namespace

const std::vector<std::string>& designPanePages() {
    static const std::vector<std::string> pages{"design",
                                                "design:empty",
                                                "design:imported",
                                                "design:review",
                                                "design:refusal",
                                                "design:export-menu",
                                                "design:exporting",
                                                "design:export-panel",
                                                "design:visiting",
                                                "design:google-prompt",
                                                "design:google-downloading",
                                                "design:font-files",
                                                "design:stylesheet-reading",
                                                "design:stylesheet-typed",
                                                "design:stylesheet-refused",
                                                "design:font-failed",
                                                "design:reading",
                                                "design:read-failed",
                                                "design:later-read-failed",
                                                "design:missing-token",
                                                "design:unsaved",
                                                "design:saving",
                                                "design:save-failed"};
    return pages;
}

int showDesignPane(const std::string& page, const std::optional<std::string>& out,
                   const std::function<QPixmap(QWidget*)>& picture) {
    const std::string state = page.size() > 7 ? page.substr(7) : std::string();
    QTemporaryDir folder;
    auto hold = std::make_shared<Hold>();
    FakePageService::Configuration configuration;
    configuration.latency = std::chrono::milliseconds(out ? 10 : 400);
    FakePageService::State site = state == "empty" || state == "imported" || state == "review" || state == "refusal"
                                      ? FakePageService::State{}
                                      : designedSite();
    site.failsWrites = state == "save-failed";
    site.failsFontReads = state == "font-failed";
    hold->holding = state == "reading";
    auto failsAccess = std::make_shared<bool>(state == "read-failed");
    auto service = std::make_shared<FakePageService>(
        configuration, site, [hold](QuarloCore::ContinuousClock::duration duration) -> Async<void> {
            co_await heldSleep(hold, duration);
            co_await QuarloCore::sleep(duration);
        });
    PageModel model(
        service,
        [failsAccess] {
            if (*failsAccess) throw FakePageService::SimulatedError(FakePageService::SimulatedError::Case::writeFailed);
            return previewAccess();
        },
        [] { return UploadTuning{}; },
        [](BucketAccess) -> Async<std::optional<std::vector<LibraryEntry>>> { co_return std::nullopt; },
        [] { return std::chrono::system_clock::now(); });

    SiteSettingsContext context(previewAccess().site, state == "missing-token");
    context.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The pane beside the Site Settings window's tabs, at the window's size.
    auto* view = new DesignSettingsView(&context, &model);
    SiteSettingsTabs window({{SiteSettingsTabs::Tab::design, view}});
    window.setTab(SiteSettingsTabs::Tab::design);
    window.setWindowTitle(QStringLiteral("Site Settings"));
    window.resize(window.sizeHint());
    window.show();

    const auto file = [&folder](const std::string& name, const std::string& html) {
        const std::filesystem::path path = folder.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << html;
        return path;
    };
    TemplateSection* templates = view->templateSection();
    FontSection* fonts = view->fontSection();
    StylesheetsSection* stylesheets = view->stylesheetsSection();
    // Moves the pane one step towards its state; true once the state shows.
    int step = 0;
    const auto drive = [&]() -> bool {
        if (state == "missing-token") return true;
        if (state == "reading") return model.loadState() == PageModel::Load::loading();
        if (state == "read-failed") return model.loadState().failure().has_value();
        if (step == 0) {
            if (model.loadState() != PageModel::Load::loaded()) return false;
            ++step;
            if (state == "later-read-failed") {
                *failsAccess = true;
                model.load();
            }
            if (state == "unsaved" || state == "saving" || state == "save-failed") {
                model.chooseTemplate(PageTemplateChoice::custom);
                fonts->choose(FontSection::Picker::tooltips, 3);
            }
            hold->holding = state == "saving";
            if (state == "saving" || state == "save-failed") model.save(PageDraft::Part::design);
            if (state == "font-failed") fonts->download(QStringLiteral("Source Serif 5"));
            if (state == "stylesheet-refused") {
                stylesheets->field()->setPlainText(QStringLiteral("http://fonts.preview.example/lora.css"));
                stylesheets->add();
            }
            if (state == "imported")
                templates->templateFileChosen(file("mine.html", "<html>{{head}}{{player}}</html>"));
            if (state == "review")
                templates->templateFileChosen(
                    file("harbour-page.html", "<html>{{head}}{{player}}{{ title }}{{subtitle}}{{Description}}</html>"));
            if (state == "refusal")
                templates->templateFileChosen(
                    file("old-page.html", "<html><head></head>{{titel}}<body></body></html>"));
            if (state == "export-menu")
                templates->exportMenu()->popup(
                    templates->exportButton()->mapToGlobal(QPoint(0, templates->exportButton()->height())));
            hold->holding = hold->holding || state == "exporting" || state == "visiting" ||
                            state == "google-downloading" || state == "font-files" || state == "stylesheet-reading";
            if (state == "exporting" || state == "export-panel") templates->exportMenu()->actions().at(1)->trigger();
            if (state == "visiting") templates->visitButton()->click();
            if (state == "google-prompt" || state == "google-downloading") {
                fonts->askForFamily();
                fonts->promptField()->setText(QStringLiteral("Source Serif 4"));
                if (state == "google-downloading") fonts->downloadButton()->click();
            }
            if (state == "font-files")
                fonts->importFontFiles(
                    {"/home/preview/Fonts/Harbour Sans.woff2", "/home/preview/Fonts/Harbour Sans Bold.woff2"});
            if (state == "stylesheet-reading" || state == "stylesheet-typed") {
                stylesheets->field()->setPlainText(QStringLiteral(
                    "<link rel=\"stylesheet\" href=\"https://fonts.preview.example/css2?family=Lora:ital,wght@0,400;1,400&display=swap\">"));
                if (state == "stylesheet-reading") stylesheets->add();
            }
            return false;
        }
        if (state == "export-panel") return templates->exportPanel() != nullptr;
        if (state == "later-read-failed") return model.loadState().failure().has_value();
        if (state == "saving") return model.saving().has_value();
        if (state == "save-failed" || state == "font-failed" || state == "stylesheet-refused")
            return model.problem().has_value() && !model.saving() && !model.fontRead();
        if (state == "review" || state == "refusal") return templates->reviewSheet() != nullptr;
        if (state == "google-prompt") return fonts->prompt() != nullptr;
        if (state == "google-downloading") return fonts->prompt() == nullptr && model.fontRead().has_value();
        return true;
    };

    if (!out) {
        QTimer::singleShot(0, [&] { drive(); });
        return QApplication::exec();
    }
    int status = 1;
    QTimer timer;
    timer.setInterval(5);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (drive()) {
            timer.stop();
            // Let the layout settle, then take the picture.
            QTimer::singleShot(100, [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                if (picture(&window).save(QString::fromStdString(*out), "PNG"))
                    status = 0;
                else
                    std::fprintf(stderr, "quarlo-preview: cannot write %s\n", out->c_str());
                hold->holding = false;
                QCoreApplication::exit(status);
            });
        } else if (elapsed.elapsed() > 60000) {
            timer.stop();
            std::fprintf(stderr, "quarlo-preview: the pane did not reach its state\n");
            QCoreApplication::exit(1);
        }
    });
    timer.start();
    QApplication::exec();
    // Work the service still holds ends before the model goes.
    hold->holding = false;
    return status;
}

} // namespace Quarlo
