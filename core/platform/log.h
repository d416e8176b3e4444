// The system log: subsystem "com.zd41.quarlo" with the categories "sites", "library", "tools"
// and "upload". Lines go to the systemd journal when it runs, else to standard error; tests
// install a capturing sink. No secret is ever logged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

enum class LogLevel { debug, info, notice, error, fault };

struct LogLine {
    std::string category;
    LogLevel level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

namespace Log {

inline constexpr const char* subsystem = "com.zd41.quarlo";

void write(std::string_view category, LogLevel level, std::string_view text);
inline void debug(std::string_view category, std::string_view text) { write(category, LogLevel::debug, text); }
inline void info(std::string_view category, std::string_view text) { write(category, LogLevel::info, text); }
inline void notice(std::string_view category, std::string_view text) { write(category, LogLevel::notice, text); }
inline void error(std::string_view category, std::string_view text) { write(category, LogLevel::error, text); }

// Replaces where lines go; an empty sink restores the default. Thread-safe.
using Sink = std::function<void(const LogLine&)>;
void setSink(Sink sink);

// Collects every line while it lives (for tests).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<LogLine> lines() const;
    std::vector<std::string> texts(std::string_view category) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Log
} // namespace QuarloCore
