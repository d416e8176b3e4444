#include "support/worker_bundle_fixture.h"

#include <boost/json.hpp>

#include <fstream>

namespace QuarloTest {

namespace fs = std::filesystem;

namespace {
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}
} // namespace

std::string workerManifest(const WorkerBundleFiles& files) {
    boost::json::object manifest{{"format", 2},
                                 {"version", files.version},
                                 {"compatibility_date", files.compatibilityDate},
                                 {"main_module", files.mainModule},
                                 {"bucket_binding", "MEDIA"},
                                 {"sessions_binding", "SESSIONS"},
                                 {"challenge_key_binding", "CHALLENGE_KEY"}};
    if (!files.headers.empty()) manifest["headers"] = files.headers;
    return boost::json::serialize(manifest);
}

fs::path writeWorkerBundle(const fs::path& directory, const WorkerBundleFiles& files) {
    write(directory / "manifest.json", workerManifest(files));
    write(directory / files.mainModule, "export default { fetch() { return new Response('page'); } };\n");
    for (const char* name : {"auto", "light", "dark"})
        write(directory / "templates" / (std::string(name) + ".html"), "<html>{{title}}</html>\n");
    for (const auto& [path, content] : files.assets) write(directory / "assets" / path, content);
    return directory;
}

} // namespace QuarloTest
