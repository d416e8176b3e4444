// Page Worker bundles made at test time: a manifest, a main module, the built-in templates and
// a few static assets in a directory of the test's own.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace QuarloTest {

struct WorkerBundleFiles {
    std::string version = "1.4.0";
    std::string compatibilityDate = "2026-11-01";
    std::string mainModule = "worker.js";
    std::string headers = "/*\n  X-Frame-Options: DENY\n";
    // Path below "assets" to content.
    std::map<std::string, std::string> assets = {{"player.css", "body{}"}, {"js/player.js", "export {};"}};
};

// Writes the bundle into `directory` (made when missing) and returns it.
std::filesystem::path writeWorkerBundle(const std::filesystem::path& directory, const WorkerBundleFiles& files = {});

// The manifest text of those files.
std::string workerManifest(const WorkerBundleFiles& files);

} // namespace QuarloTest
