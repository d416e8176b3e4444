#include "adapters/worker_directory.h"

#include "media/tools.h"

namespace Quarlo {

namespace {

std::filesystem::path workerIn(const std::filesystem::path& prefix) { return prefix / "share" / "quarlo" / "Worker"; }

} // namespace

std::filesystem::path workerDirectoryURL(const std::filesystem::path& program) {
    // The helpers lie in <prefix>/libexec/quarlo.
    return workerIn(QuarloCore::Tools::helpersDirectory(program).parent_path().parent_path());
}

std::optional<std::filesystem::path> workerDirectoryURL() {
    const auto program = QuarloCore::Tools::runningProgram();
    if (!program) return std::nullopt;
    return workerDirectoryURL(*program);
}

std::filesystem::path setupWorkerDirectory() {
    if (auto directory = workerDirectoryURL()) return *directory;
    return workerIn(std::filesystem::current_path());
}

} // namespace Quarlo
