#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <utility>

namespace QuarloCore::Log {

namespace {

constexpr const char* journalSocket = "/run/systemd/journal/socket";

int journalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

bool journalRuns() {
    static const bool runs = [] {
        struct stat status {};
        return ::stat(journalSocket, &status) == 0 && S_ISSOCK(status.st_mode);
    }();
    return runs;
}

bool debugWanted() {
    static const bool wanted = [] {
        const char* value = std::getenv("QUARLO_LOG_DEBUG");
        return value && *value;
    }();
    return wanted;
}

void writeToStandardError(const LogLine& line) {
    std::string text = "quarlo [" + line.category + "] " + line.text + "\n";
    // One call per line, so that lines from several threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void defaultSink(const LogLine& line) {
    if (line.level == LogLevel::debug && !debugWanted()) return;
    if (journalRuns()) {
        const int sent = sd_journal_send("MESSAGE=%.*s", static_cast<int>(line.text.size()), line.text.data(),
                                         "PRIORITY=%i", journalPriority(line.level), "SYSLOG_IDENTIFIER=%s", subsystem,
                                         "CATEGORY=%s", line.category.c_str(), nullptr);
        if (sent >= 0) return;
    }
    writeToStandardError(line);
}

std::mutex sinkMutex;
std::shared_ptr<const Sink> currentSink; // none: the default sink

std::shared_ptr<const Sink> exchangeSink(std::shared_ptr<const Sink> sink) {
    std::lock_guard lock(sinkMutex);
    std::swap(currentSink, sink);
    return sink;
}

} // namespace

void write(std::string_view category, LogLevel level, std::string_view text) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink;
    }
    const LogLine line{std::string(category), level, std::string(text)};
    if (sink)
        (*sink)(line);
    else
        defaultSink(line);
}

void setSink(Sink sink) { exchangeSink(sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr); }

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
    std::shared_ptr<const Sink> previous;
};

Capture::Capture() : state_(std::make_shared<State>()) {
    auto state = state_;
    state_->previous = exchangeSink(std::make_shared<const Sink>([state](const LogLine& line) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back(line);
    }));
}

Capture::~Capture() { exchangeSink(std::move(state_->previous)); }

std::vector<LogLine> Capture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> Capture::texts(std::string_view category) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> texts;
    for (const auto& line : state_->lines)
        if (line.category == category) texts.push_back(line.text);
    return texts;
}

} // namespace QuarloCore::Log
