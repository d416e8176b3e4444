// The library window's view over the live library service on moto's S3 server: a library of a
// few hundred published folders lists, filters and exports, and a deletion from the selection
// bar removes the folders from the bucket.
#include "adapters/core_library_service.h"
#include "foundation/bucket.h"
#include "library/library_cache.h"
#include "library/library_export_flow.h"
#include "library/library_list_model.h"
#include "library/library_selection_bar.h"
#include "library/library_view.h"
#include "library/video_metadata.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/app/workspace_fixture.h"
#include "support/moto_server.h"

#include <QAbstractButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;

namespace {

constexpr int folderCount = 300;

class LiveLibraryView : public ::testing::Test {
protected:
    LiveLibraryView() : bucketName(moto.newBucket()), access(liveSiteAccess(bucketName, moto)) {
        LiveEndpoints endpoints;
        endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", moto.port(), false};
        service =
            std::make_shared<CoreLibraryService>(std::make_shared<CorePipeline>(endpoints),
                                                 std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
        model = std::make_unique<LibraryModel>(
            service, std::make_shared<InMemorySetupTokenStore>(), [this] { return access; }, [] {});
    }

    // Published folders clip-000 …, every third unlisted, each with its record and playlist.
    void seed() {
        auto bucket = motoBucket(moto, bucketName);
        Core::runBlocking([&]() -> Core::Async<void> {
            const auto now = Core::VideoMetadata::timestampNow();
            const Core::ObjectHeaders headers{"application/octet-stream", "no-cache", {}};
            const std::string playlist = "#EXTM3U\n";
            for (int i = 0; i < folderCount; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "clip-%03d", i);
                const auto visibility = i % 3 == 0 ? Core::VideoVisibility::unlisted : Core::VideoVisibility::public_;
                const Core::VideoMetadata record(
                    Core::VideoDetails("Clip " + std::to_string(i), std::nullopt, std::nullopt, visibility),
                    std::nullopt, 12.0, Core::PixelSize{1280, 720}, now, now, std::nullopt);
                const std::string folder = std::string("videos/") + name + "/";
                co_await bucket->putObject(folder + "video.json", Core::RequestBody(record.jsonData()), headers);
                co_await bucket->putObject(folder + "master.m3u8",
                                           Core::RequestBody(Core::Bytes(playlist.begin(), playlist.end())), headers);
            }
        });
    }
    std::vector<std::string> keys(const std::string& prefix) {
        auto bucket = motoBucket(moto, bucketName);
        return Core::runBlocking(
            [&]() -> Core::Async<std::vector<std::string>> { co_return co_await bucket->listKeys(prefix); });
    }

    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    std::string bucketName;
    BucketAccess access;
    std::shared_ptr<CoreLibraryService> service;
    std::unique_ptr<LibraryModel> model;
    WorkspaceFixture workspaces;
    QTemporaryDir home;
};

TEST_F(LiveLibraryView, ListsFiltersExportsAndDeletesFromTheBucket) {
    seed();
    LibraryViewEnvironment environment;
    environment.library = model.get();
    environment.flow = workspaces.make().flow();
    environment.defaults = std::make_shared<UserDefaults>(std::filesystem::path(home.path().toStdString()) / "d.ini");
    environment.credentialsMissing = [] { return false; };
    LibraryView view(environment);
    view.resize(1000, 720);
    view.show();
    // The list comes into the window a screen first, the rest over the next turns.
    ASSERT_TRUE(
        processUntil([&] { return model->listing() && !model->refreshProgress() && !view.listModel()->isFilling(); },
                     std::chrono::seconds(120)));
    ASSERT_EQ(model->refreshFailure(), std::nullopt);
    EXPECT_EQ(view.visibleEntries().size(), static_cast<std::size_t>(folderCount));

    view.setFilter({"", Visibility::unlisted, {}, {}});
    EXPECT_EQ(view.visibleEntries().size(), static_cast<std::size_t>(folderCount / 3));
    view.setFilter({"clip-042", {}, {}, {}});
    ASSERT_EQ(view.visibleEntries().size(), 1u);
    EXPECT_EQ(view.visibleEntries().front().prefix, "videos/clip-042/");
    view.setFilter({});

    // The export reads the bucket again and writes a row for each video.
    const auto file = std::filesystem::path(home.path().toStdString()) / "videos.csv";
    model->beginExport();
    ASSERT_TRUE(processUntil([&] { return view.exportFlow()->savePanel() != nullptr; }));
    model->exportFileChosen(file);
    // An export long enough to show its sheet ends on it, until Done.
    ASSERT_TRUE(
        processUntil([&] { return !model->exportState() || model->exportState() == LibraryModel::Export::complete(); },
                     std::chrono::seconds(120)));
    if (model->exportState()) {
        ASSERT_TRUE(view.exportFlow()->doneButton() && view.exportFlow()->doneButton()->isVisible());
        view.exportFlow()->doneButton()->click();
    }
    ASSERT_TRUE(processUntil([&] { return !model->exportState(); }));
    ASSERT_EQ(model->problem(), std::nullopt);
    std::ifstream csv(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    std::size_t records = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++records;
    EXPECT_EQ(records, static_cast<std::size_t>(folderCount + 1));

    // Three selected videos go from the selection bar, after the confirmation.
    LibrarySelection selection;
    for (const char* prefix : {"videos/clip-001/", "videos/clip-002/", "videos/clip-003/"})
        selection.ids.insert(prefix);
    view.setSelection(selection);
    ASSERT_TRUE(view.showsSelectionBar());
    view.selectionBar()->deleteButton()->click();
    ASSERT_TRUE(view.selectionBar()->confirmation());
    for (QAbstractButton* button : view.selectionBar()->confirmation()->buttons())
        if (button->text() == "Delete") button->click();
    ASSERT_TRUE(processUntil([&] { return !model->bulkChange(); }, std::chrono::seconds(120)));
    EXPECT_EQ(view.visibleEntries().size(), static_cast<std::size_t>(folderCount - 3));
    for (const char* prefix : {"videos/clip-001/", "videos/clip-002/", "videos/clip-003/"})
        EXPECT_TRUE(keys(prefix).empty()) << prefix;
    EXPECT_EQ(keys("videos/clip-004/").size(), 2u);
    EXPECT_TRUE(view.selection().ids.empty());
}

} // namespace
