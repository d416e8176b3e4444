#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace QuarloCore;

TEST(Log, CaptureCollectsEveryLevelWithItsCategory) {
    Log::Capture capture;
    Log::debug("tools", "running /bin/true ");
    Log::info("library", "Read 3 folders");
    Log::notice("sites", "site ready");
    Log::error("upload", "part 2 failed");
    Log::write("upload", LogLevel::fault, "journal damaged");

    const std::vector<LogLine> expected = {
        {"tools", LogLevel::debug, "running /bin/true "}, {"library", LogLevel::info, "Read 3 folders"},
        {"sites", LogLevel::notice, "site ready"},        {"upload", LogLevel::error, "part 2 failed"},
        {"upload", LogLevel::fault, "journal damaged"},
    };
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_EQ(capture.texts("upload"), (std::vector<std::string>{"part 2 failed", "journal damaged"}));
    EXPECT_TRUE(capture.texts("nothing").empty());
}

TEST(Log, NestedCaptureRestoresTheOuterOneWhenItEnds) {
    Log::Capture outer;
    {
        Log::Capture inner;
        Log::info("sites", "inner");
        EXPECT_EQ(inner.texts("sites"), std::vector<std::string>{"inner"});
    }
    Log::info("sites", "outer");
    EXPECT_EQ(outer.texts("sites"), std::vector<std::string>{"outer"});
}

TEST(Log, SetSinkReplacesAndAnEmptySinkRestoresTheDefault) {
    std::vector<std::string> seen;
    Log::setSink([&](const LogLine& line) { seen.push_back(line.category + ":" + line.text); });
    Log::info("tools", "one");
    Log::setSink({});
    if (std::filesystem::exists("/run/systemd/journal/socket")) {
        Log::info("tools", "two");
    } else {
        testing::internal::CaptureStderr();
        Log::info("tools", "two");
        Log::error("upload", "three");
        Log::debug("tools", "hidden");
        const std::string written = testing::internal::GetCapturedStderr();
        std::string expected = "quarlo [tools] two\nquarlo [upload] three\n";
        if (std::getenv("QUARLO_LOG_DEBUG")) expected += "quarlo [tools] hidden\n";
        EXPECT_EQ(written, expected);
    }
    EXPECT_EQ(seen, std::vector<std::string>{"tools:one"});
}

TEST(Log, CaptureIsSafeFromManyThreads) {
    Log::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) Log::info(t % 2 ? "upload" : "library", std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(capture.lines().size(), 4000u);
    EXPECT_EQ(capture.texts("upload").size(), 2000u);
}
