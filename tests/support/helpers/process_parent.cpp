// Starts the program of its arguments through the core's process runner, copies the child's
// standard output to its own and waits for the child to end. The process tests kill it to see
// that the child goes with it. "--niceness N" before the program asks the runner to start it at
// nice value N.
#include "platform/process.h"
#include "platform/tasks.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    QuarloCore::ProcessOptions options;
    if (argc >= 3 && std::strcmp(argv[1], "--niceness") == 0) {
        options.niceness = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) return 2;
    std::vector<std::string> arguments(argv + 2, argv + argc);
    options.onStandardOutput = [](std::string_view chunk) {
        while (!chunk.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, chunk.data(), chunk.size());
            if (written <= 0) return;
            chunk.remove_prefix(static_cast<std::size_t>(written));
        }
    };
    const auto result =
        QuarloCore::runBlocking(QuarloCore::runProcess(argv[1], std::move(arguments), std::move(options)));
    return result.termination.value;
}
