#include "foundation/quarlo_error.h"
#include "media/tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

void makeProgram(const fs::path& file, bool executable = true) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Sets PATH while it lives.
class ScopedPath {
public:
    explicit ScopedPath(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        if (value)
            ::setenv("PATH", value->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    ~ScopedPath() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> old_;
};

std::string configMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuarloError& error) {
        if (const auto* config = error.as<QuarloError::Config>()) return config->message;
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

} // namespace

TEST(Tools, SearchListIsGivenDirectoryThenPathThenTheTwoFixedPlaces) {
    ScopedPath path("::/first::relative/dir:");
    EXPECT_EQ(Tools::searchList(fs::path("/helpers")),
              (std::vector<fs::path>{"/helpers", "/first", "relative/dir", "/opt/homebrew/bin", "/usr/local/bin"}));
    ScopedPath unset(std::nullopt);
    EXPECT_EQ(Tools::searchList(std::nullopt), (std::vector<fs::path>{"/opt/homebrew/bin", "/usr/local/bin"}));
}

TEST(Tools, EachProgramIsFoundOnItsOwnInListOrder) {
    QuarloTest::TempDir root;
    makeProgram(root / "a/ffmpeg");
    makeProgram(root / "b/ffmpeg");
    makeProgram(root / "b/ffprobe");
    makeProgram(root / "c/packager");
    const auto tools = Tools::locate(std::vector<fs::path>{root / "a", root / "b", root / "c"});
    EXPECT_EQ(tools, (Tools{root / "a/ffmpeg", root / "b/ffprobe", root / "c/packager"}));
}

TEST(Tools, SkipsDirectoriesDanglingLinksAndFilesThatDoNotExecute) {
    QuarloTest::TempDir root;
    fs::create_directories(root / "first/ffmpeg");             // a directory of that name
    makeProgram(root / "first/ffprobe", /*executable=*/false); // not executable
    fs::create_directories(root / "links");
    fs::create_symlink(root / "nowhere", root / "links/packager"); // dangling
    makeProgram(root / "last/ffmpeg");
    makeProgram(root / "last/ffprobe");
    makeProgram(root / "real/packager");
    fs::create_directories(root / "linked");
    fs::create_symlink(root / "real/packager", root / "linked/packager"); // a link to a file counts
    const auto tools =
        Tools::locate(std::vector<fs::path>{root / "first", root / "links", root / "linked", root / "last"});
    EXPECT_EQ(tools, (Tools{root / "last/ffmpeg", root / "last/ffprobe", root / "linked/packager"}));
}

TEST(Tools, NamesTheMissingProgramsInOrder) {
    QuarloTest::TempDir root;
    EXPECT_EQ(configMessage([&] { Tools::locate(std::vector<fs::path>{root.path()}); }),
              "cannot find ffmpeg, ffprobe, packager");
    makeProgram(root / "ffmpeg");
    EXPECT_EQ(configMessage([&] { Tools::locate(std::vector<fs::path>{root.path()}); }),
              "cannot find ffprobe, packager");
    makeProgram(root / "packager");
    EXPECT_EQ(configMessage([&] { Tools::locate(std::vector<fs::path>{root.path()}); }), "cannot find ffprobe");
}

TEST(Tools, LocateSearchesTheGivenDirectoryBeforePath) {
    QuarloTest::TempDir root;
    makeProgram(root / "helpers/ffmpeg");
    makeProgram(root / "bin/ffmpeg");
    makeProgram(root / "bin/ffprobe");
    makeProgram(root / "bin/packager");
    ScopedPath path(":" + (root / "bin").string() + "::");
    EXPECT_EQ(Tools::locate(root / "helpers"),
              (Tools{root / "helpers/ffmpeg", root / "bin/ffprobe", root / "bin/packager"}));
    EXPECT_EQ(Tools::locate().ffmpeg, root / "bin/ffmpeg");
}

TEST(Tools, HelpersDirectoryLiesBesideTheExecutablesFolder) {
    const auto directory = Tools::helpersDirectory();
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->filename(), "quarlo");
    EXPECT_EQ(directory->parent_path().filename(), "libexec");
    EXPECT_EQ(directory->parent_path().parent_path(), fs::read_symlink("/proc/self/exe").parent_path().parent_path());
}
