#include "platform/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(Files, AtomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
    QuarloTest::TempDir dir;
    const fs::path file = dir / "state.json";
    writeFileAtomically(file, std::string_view("first"));
    EXPECT_EQ(readTextFile(file), "first");
    writeFileAtomically(file, std::string_view("second, longer"));
    EXPECT_EQ(readTextFile(file), "second, longer");
    writeFileAtomically(file, std::string_view(""));
    EXPECT_EQ(readFile(file), Bytes{});
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.json"});

    // Made with the usual mode, not the private mode of a temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST(Files, FailedAtomicWriteKeepsTheOldContentAndNoTemporaryFile) {
    QuarloTest::TempDir dir;
    const fs::path file = dir / "state.json";
    writeFileAtomically(file, std::string_view("old"));

    // The write itself fails: a file size limit below the new content.
    {
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        small.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string big(8192, 'x');
        EXPECT_THROW(writeFileAtomically(file, big), fs::filesystem_error);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(readTextFile(file), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.json"});

    // The rename fails: the destination is a folder with content.
    fs::create_directory(dir / "folder");
    writeFileAtomically(dir / "folder" / "inside", std::string_view("x"));
    EXPECT_THROW(writeFileAtomically(dir / "folder", std::string_view("new")), fs::filesystem_error);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "state.json"}));

    // The folder is missing.
    try {
        writeFileAtomically(dir / "missing" / "file", std::string_view("new"));
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Files, AtomicWriteIntoAnUnwritableFolderFailsAndKeepsTheOldContent) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    QuarloTest::TempDir dir;
    const fs::path file = dir / "state.json";
    writeFileAtomically(file, std::string_view("old"));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(writeFileAtomically(file, std::string_view("new")), fs::filesystem_error);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(readTextFile(file), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(Files, ReadingAMissingFileThrows) {
    QuarloTest::TempDir dir;
    EXPECT_THROW(readFile(dir / "none"), fs::filesystem_error);
    EXPECT_THROW(readTextFile(dir.path()), fs::filesystem_error);
}

TEST(Files, XdgFoldersFollowTheEnvironmentWithHomeFallbacks) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv cache("XDG_CACHE_HOME", "/var/cache-here");
        ScopedEnv config("XDG_CONFIG_HOME", "/etc/config-here");
        ScopedEnv data("XDG_DATA_HOME", "/srv/data-here");
        EXPECT_EQ(cachesDirectory(), fs::path("/var/cache-here/com.zd41.quarlo"));
        EXPECT_EQ(configDirectory(), fs::path("/etc/config-here/com.zd41.quarlo"));
        EXPECT_EQ(dataDirectory(), fs::path("/srv/data-here/com.zd41.quarlo"));
    }
    for (const char* unset : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        ScopedEnv cache("XDG_CACHE_HOME", unset);
        ScopedEnv config("XDG_CONFIG_HOME", unset);
        ScopedEnv data("XDG_DATA_HOME", unset);
        EXPECT_EQ(cachesDirectory(), fs::path("/home/someone/.cache/com.zd41.quarlo"));
        EXPECT_EQ(configDirectory(), fs::path("/home/someone/.config/com.zd41.quarlo"));
        EXPECT_EQ(dataDirectory(), fs::path("/home/someone/.local/share/com.zd41.quarlo"));
    }
    {
        ScopedEnv tmp("TMPDIR", "/scratch");
        EXPECT_EQ(temporaryDirectory(), fs::path("/scratch"));
    }
    ScopedEnv tmp("TMPDIR", nullptr);
    EXPECT_EQ(temporaryDirectory(), fs::path("/tmp"));
}

TEST(Files, FreeCapacityIsKnownForAnExistingFolderOnly) {
    QuarloTest::TempDir dir;
    const auto capacity = freeCapacity(dir.path());
    ASSERT_TRUE(capacity.has_value());
    EXPECT_GT(*capacity, 0u);
    EXPECT_FALSE(freeCapacity(dir / "missing").has_value());
}

TEST(Files, WorkDirectoryIsUniqueAndRemovedWithItsContent) {
    QuarloTest::TempDir dir;
    const fs::path parent = dir / "not" / "yet";
    fs::path first, kept;
    {
        WorkDirectoryHandle a(parent, "job-");
        WorkDirectoryHandle b(parent, "job-");
        first = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(a.path().parent_path(), parent);
        EXPECT_EQ(a.path().filename().string().rfind("job-", 0), 0u);
        EXPECT_TRUE(fs::is_empty(a.path()));
        fs::create_directories(a.path() / "sub");
        writeFileAtomically(a.path() / "sub" / "file", std::string_view("x"));

        WorkDirectoryHandle c(parent);
        kept = c.path();
        c.release();
        EXPECT_TRUE(c.path().empty());
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_EQ(entries(parent).size(), 1u);
}
