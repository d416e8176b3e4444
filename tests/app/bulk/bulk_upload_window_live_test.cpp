// The bulk upload window on the live services of a site on moto's S3 server, with the real
// ffmpeg and packager: a sheet of three clips runs through the window to its end page, and a
// second run of the same sheet publishes nothing again.
#include "adapters/live_site_services.h"
#include "bulk/bulk_end_view.h"
#include "bulk/bulk_mapping_view.h"
#include "bulk/bulk_run_view.h"
#include "bulk/bulk_upload_model.h"
#include "services/library_service.h"
#include "stores/keychain_stores.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/media_fixtures.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "windows/bulk_upload_window.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;
using namespace std::chrono_literals;
using Phase = BulkUploadModel::Phase;

namespace {

std::vector<std::vector<std::string>> csvRows(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ',')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

void dropOn(QWidget* view, const std::filesystem::path& file) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

TEST(LiveBulkUploadWindow, RunsASheetOfThreeClipsOnceAndThenHasNothingToDo) {
    QuarloTest::TempDir home;
    QuarloTest::VideoOptions clip;
    clip.seconds = 1;
    for (const char* name : {"harbour.mp4", "pier.mp4", "tide.mp4"})
        QuarloTest::MediaFixtures::makeVideo(home / name, clip);
    const auto sheet = home / "talks.csv";
    std::ofstream(sheet, std::ios::binary) << "File,Title,Reference\r\nharbour.mp4,Harbour,T-1\r\npier.mp4,Pier,T-2\r\n"
                                              "tide.mp4,Tide,T-3\r\n";

    auto& moto = QuarloTest::MotoServer::shared();
    const std::string bucket = moto.newBucket();
    const SiteSettings settings = SiteSettings::fromJson(boost::json::value{{"account_id", "account"},
                                                                            {"bucket", bucket},
                                                                            {"folder_path", "videos"},
                                                                            {"media_host", "media.example.com"},
                                                                            {"page_host", "watch.example.com"}});
    const SiteID id = SiteID::make();
    SiteServices services = makeLiveSiteServices(id, false, liveSiteOptions(home.path(), moto.port()));
    services.credentials = std::make_shared<InMemoryCredentialStore>(
        R2Credentials{"token-id", moto.accessKeyID(), moto.secretAccessKey(), std::nullopt});
    services.setupToken = std::make_shared<InMemorySetupTokenStore>();
    LocalSettings macSettings;
    SiteWorkspace site(LocalSite{id, settings, Visibility::public_, std::nullopt}, services, nullptr,
                       {.macSettings = [&] { return macSettings; }}, 50ms, 60s);
    BulkUploadView view(&site, PageEnvironment{site.flow(), [](WindowID) {}, [](const QUrl&) {}});
    view.resize(920, 640);
    view.show();
    BulkUploadModel* bulk = site.bulkUpload();

    const auto runThroughTheWindow = [&]() -> BulkEndView* {
        dropOn(&view, sheet);
        EXPECT_TRUE(processUntil(
            [&] {
                const auto* mapping = bulk->phase().get<Phase::Mapping>();
                return mapping && !mapping->state.plan.isCounting() && qobject_cast<BulkMappingView*>(view.page());
            },
            60s));
        auto* mapping = qobject_cast<BulkMappingView*>(view.page());
        if (!mapping) return nullptr;
        EXPECT_TRUE(processUntil([&] { return mapping->startButton()->isEnabled(); }, 30s))
            << mapping->status()->text().toStdString();
        mapping->startButton()->click();
        EXPECT_TRUE(processUntil(
            [&] { return qobject_cast<BulkEndView*>(view.page()) || bulk->phase().get<Phase::Failed>(); }, 300s));
        if (const auto* failed = bulk->phase().get<Phase::Failed>()) ADD_FAILURE() << failed->problem.message;
        return qobject_cast<BulkEndView*>(view.page());
    };

    BulkEndView* end = runThroughTheWindow();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->titleLabel()->text(), "Bulk Upload Complete");
    EXPECT_EQ(end->countsLine()->text(), "3 published");
    EXPECT_EQ(end->messageLabel()->text(), "The results file has the page URL of each video.");
    ASSERT_EQ(end->table()->rowsModel()->size(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(end->table()->rowsModel()->index(row, BulkRowsModel::statusColumn).data().toString(), "Published");
    ASSERT_TRUE(processUntil([&] { return end->fileChecks() > 0; }));
    EXPECT_TRUE(end->showButton()->isEnabled()) << "the results file is there";

    // The output copy beside the sheet records every row's status.
    const auto output = home / "talks (published).csv";
    const auto rows = csvRows(output);
    ASSERT_EQ(rows.size(), 4u);
    const auto status = std::find(rows[0].begin(), rows[0].end(), "Quarlo status");
    ASSERT_NE(status, rows[0].end());
    const auto column = static_cast<std::size_t>(status - rows[0].begin());
    for (std::size_t row = 1; row < rows.size(); ++row) {
        ASSERT_GT(rows[row].size(), column);
        EXPECT_EQ(rows[row][column], "Published") << rows[row][0];
    }

    // The three videos are in the site's library.
    const auto entries = Core::runBlocking(services.library->readLibrary(site.bucketAccess(), {}));
    std::vector<std::string> folders;
    for (const auto& entry : entries) folders.push_back(entry.prefix);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"videos/harbour/", "videos/pier/", "videos/tide/"}));

    // The same sheet again: every row is done, and the run publishes nothing.
    end = runThroughTheWindow();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->countsLine()->text(), "Nothing to do");
    EXPECT_EQ(end->messageLabel()->text(),
              "3 rows were done earlier. The results file has the page URL of each video.");
    EXPECT_EQ(Core::runBlocking(services.library->readLibrary(site.bucketAccess(), {})).size(), 3u);
    EXPECT_TRUE(QuarloTest::waitForCatalogue(site));
}

} // namespace
