// Reading and validating the page Worker bundle, its assets and what a deployment sends.
#include "foundation/quarlo_error.h"
#include "setup/worker_bundle.h"
#include "support/temp_dir.h"
#include "support/worker_bundle_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace QuarloCore;
using QuarloTest::TempDir;
using QuarloTest::WorkerBundleFiles;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string failureOf(const fs::path& directory) {
    try {
        WorkerBundle bundle(directory);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(WorkerBundle, ReadsTheManifestAndTheAssetsInPathOrder) {
    TempDir dir;
    WorkerBundleFiles files;
    files.assets = {{"z.css", "z"},         {"a/b.js", "b"},        {"_headers", "x"},
                    {"_redirects", "x"},    {".assetsignore", "x"}, {"sub/_headers", "deep"},
                    {".hidden/x.css", "x"}, {"sub/.secret", "x"},   {"index.html", "<p>"}};
    const fs::path root = QuarloTest::writeWorkerBundle(dir.path(), files);
    fs::create_symlink(root / "assets" / "z.css", root / "assets" / "link.css");

    const WorkerBundle bundle(root);
    EXPECT_EQ(bundle.version().description(), "1.4.0");
    EXPECT_EQ(bundle.manifest().mainModule, "worker.js");
    std::vector<std::string> paths;
    for (const auto& asset : bundle.assets()) paths.push_back(asset.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/b.js", "/index.html", "/sub/_headers", "/z.css"}));
    EXPECT_EQ(bundle.assets()[0].size, 1u);
    EXPECT_EQ(bundle.assets()[0].hash, WorkerAsset::hashFor(std::vector<std::uint8_t>{'b'}, "/a/b.js"));
    EXPECT_EQ(bundle.templateURL(SiteTemplate::dark), root / "templates" / "dark.html");
    EXPECT_EQ(bundle.templateURL(SiteTemplate::custom), std::nullopt);
    EXPECT_TRUE(bundle.isNewer(DeployedWorker("quarlo-x", *SemanticVersion::parse("1.3.9"))));
    EXPECT_FALSE(bundle.isNewer(DeployedWorker("quarlo-x", *SemanticVersion::parse("1.4.0"))));
}

TEST(WorkerBundle, ScriptUploadHasTwoPlainBindingsAndANewSecretEachTime) {
    TempDir dir;
    const WorkerBundle bundle(QuarloTest::writeWorkerBundle(dir.path()));
    const auto bindings = bundle.bindings("media", "ns1");
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[2], (WorkerBinding{"secret_text", "CHALLENGE_KEY", std::nullopt, std::nullopt}));
    const auto first = bundle.scriptUpload("media", "ns1", std::string("jwt"));
    const auto second = bundle.scriptUpload("media", "ns1", std::nullopt);
    EXPECT_EQ(first.bindings, (std::vector<WorkerBinding>{bindings[0], bindings[1]}));
    ASSERT_EQ(first.secrets.size(), 1u);
    EXPECT_EQ(first.secrets[0].name, "CHALLENGE_KEY");
    EXPECT_EQ(first.secrets[0].text.size(), 43u);
    EXPECT_NE(first.secrets[0].text, second.secrets[0].text);
    EXPECT_EQ(first.assetsHeaders, bundle.manifest().headers);
    EXPECT_EQ(first.assetsJWT, "jwt");
    EXPECT_FALSE(first.module.empty());

    WorkerBundleFiles plain;
    plain.headers.clear();
    plain.assets.clear();
    TempDir other;
    const WorkerBundle without(QuarloTest::writeWorkerBundle(other.path(), plain));
    EXPECT_TRUE(without.assets().empty());
    EXPECT_EQ(without.scriptUpload("m", "n", std::nullopt).assetsHeaders, std::nullopt);
}

TEST(WorkerBundle, RefusesABrokenBundleWithItsOwnText) {
    struct Case {
        std::string manifest;
        std::string expected;
    };
    const std::string good = R"("version":"1.0.0","compatibility_date":"2026-01-01","main_module":"worker.js",)"
                             R"("bucket_binding":"B","sessions_binding":"S","challenge_key_binding":"C")";
    const Case cases[] = {
        {"{" + good + "}", "the manifest.json of the Worker bundle has no format"},
        {R"({"format":3,)" + good + "}", "the Worker bundle has format 3. This app reads format 2."},
        // Numbers that are no format an int can hold, not wrapped around into one.
        {R"({"format":1e300,)" + good + "}", "the manifest.json of the Worker bundle has no format"},
        {R"({"format":4294967298,)" + good + "}", "the manifest.json of the Worker bundle has no format"},
        {R"({"format":18446744073709551615,)" + good + "}", "the manifest.json of the Worker bundle has no format"},
        {R"({"format":2.5,)" + good + "}", "the manifest.json of the Worker bundle has no format"},
        {R"({"format":2,"version":"1.0.0","compatibility_date":"2026-1-01","main_module":"worker.js","bucket_binding":"","sessions_binding":"S","challenge_key_binding":"C"})",
         "“2026-1-01” is not a compatibility date (YYYY-MM-DD)"},
        {R"({"format":2,"version":"1.0.0","compatibility_date":"2026-13-45","main_module":"worker.js","bucket_binding":"","sessions_binding":"S","challenge_key_binding":"C"})",
         "the Worker bundle has no name for a binding"},
        {R"({"format":2,"version":"1.0.0","compatibility_date":"2026-01-01","main_module":"sub/worker.js","bucket_binding":"B","sessions_binding":"S","challenge_key_binding":"C"})",
         "the Worker bundle has no main module “sub/worker.js”"},
        {R"({"format":2,"version":"1.0.0","compatibility_date":"2026-01-01","main_module":".worker.js","bucket_binding":"B","sessions_binding":"S","challenge_key_binding":"C"})",
         "the Worker bundle has no main module “.worker.js”"},
        {R"({"format":2,"version":"1.0.0","compatibility_date":"2026-01-01","main_module":"missing.js","bucket_binding":"B","sessions_binding":"S","challenge_key_binding":"C"})",
         "the Worker bundle has no main module “missing.js”"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write(dir / "worker.js", "export default {};");
        write(dir / ".worker.js", "export default {};");
        write(dir / "manifest.json", c.manifest);
        EXPECT_EQ(failureOf(dir.path()), c.expected) << c.manifest;
    }
    TempDir empty;
    EXPECT_EQ(failureOf(empty.path()), "the Worker bundle has no manifest.json: “" +
                                           (empty.path() / "manifest.json").string() +
                                           "” cannot be read (No such file or directory)");
}

TEST(WorkerBundle, AnAssetMayHaveTwentyFiveMebibytesAtMost) {
    TempDir dir;
    WorkerBundleFiles files;
    files.assets = {{"big.bin", ""}};
    const fs::path root = QuarloTest::writeWorkerBundle(dir.path(), files);
    fs::resize_file(root / "assets" / "big.bin", WorkerBundle::maximumAssetSize);
    EXPECT_EQ(WorkerBundle(root).assets().at(0).size, WorkerBundle::maximumAssetSize);
    fs::resize_file(root / "assets" / "big.bin", WorkerBundle::maximumAssetSize + 1);
    EXPECT_EQ(failureOf(root), "the asset /big.bin has 26214401 bytes. An asset can have 26214400 bytes at most.");
}
