// The built program in the build tree finds its media tools and its page Worker bundle the way
// the installed one does: the packager in libexec/quarlo and the Worker in share/quarlo beside
// its own folder, ffmpeg and ffprobe on the search path.
#include "adapters/core_pipeline.h"
#include "adapters/worker_directory.h"
#include "support/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace Quarlo;
namespace fs = std::filesystem;

namespace {

// PATH as a user's session has it: the system's folders only, not the tools of the source tree.
class SystemPath {
public:
    SystemPath() {
        if (const char* value = std::getenv("PATH")) saved_ = value;
        ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    }
    ~SystemPath() {
        if (saved_)
            ::setenv("PATH", saved_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> saved_;
};

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

TEST(ProgramLayout, TheBuiltProgramFindsItsToolsAndWorkerBesideItself) {
    const fs::path program = QUARLO_PROGRAM;
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    const fs::path prefix = program.parent_path().parent_path();
    SystemPath path;

    CorePipeline pipeline;
    pipeline.program = program;
    const QuarloCore::Tools tools = pipeline.tools();
    EXPECT_EQ(tools.packager, prefix / "libexec" / "quarlo" / "packager");
    EXPECT_EQ(tools.ffmpeg.parent_path().parent_path(), tools.ffprobe.parent_path().parent_path());
    EXPECT_EQ(tools.ffmpeg.filename(), "ffmpeg");
    EXPECT_EQ(tools.ffprobe.filename(), "ffprobe");
    // The packager there is a program of its own that runs, not a link into the source tree.
    EXPECT_FALSE(fs::is_symlink(tools.packager));
    QProcess packager;
    packager.start(QString::fromStdString(tools.packager.string()), {QStringLiteral("--version")});
    ASSERT_TRUE(packager.waitForFinished(30000));
    EXPECT_EQ(packager.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(packager.exitCode(), 0) << packager.readAllStandardError().toStdString();

    const fs::path worker = workerDirectoryURL(program);
    EXPECT_EQ(worker, prefix / "share" / "quarlo" / "Worker");
    EXPECT_TRUE(fs::is_regular_file(worker / "manifest.json")) << worker;
    // The version file that the running program compares itself with lies beside the Worker.
    EXPECT_FALSE(firstLine(prefix / "share" / "quarlo" / "version").empty());
}

TEST(ProgramLayout, AProgramWithoutThePackagerBesideItNamesWhatIsMissing) {
    // A program in a prefix of its own, with nothing in its libexec folder.
    QuarloTest::TempDir prefix;
    fs::create_directories(prefix / "bin");
    SystemPath path;
    CorePipeline pipeline;
    pipeline.program = prefix / "bin" / "quarlo";
    try {
        (void)pipeline.tools();
        ADD_FAILURE() << "found a packager without one beside the program";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "cannot find packager");
    }
}
