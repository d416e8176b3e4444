#include "adapters/worker_directory.h"

#include "media/tools.h"

namespace Quarlo {

namespace {

std::filesystem::path workerIn(const std::filesystem::path& prefix) { return prefix / "share" / "quarlo" / "Worker"; }

} // namespace

std::optional<std::filesystem::path> workerDirectoryURL() {
    // The helpers lie in <prefix>/libexec/quarlo.
    const auto helpers = QuarloCore::Tools::helpersDirectory();
    if (!helpers) return std::nullopt;
    return workerIn(helpers->parent_path().parent_path());
}

std::filesystem::path setupWorkerDirectory() {
    if (auto directory = workerDirectoryURL()) return *directory;
    return workerIn(std::filesystem::current_path());
}

} // namespace Quarlo
