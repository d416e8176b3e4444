#include "platform/task_group.h"

#include <benchmark/benchmark.h>

using namespace QuarloCore;

// The cost of one task group of 64 trivial children.
static void BM_RunAll64(benchmark::State& state) {
    for (auto _ : state) {
        runBlocking([]() -> Async<void> {
            std::vector<Task> tasks;
            for (int i = 0; i < 64; ++i) tasks.push_back([]() -> Async<void> { co_return; });
            co_await runAll(std::move(tasks));
        }());
    }
}
BENCHMARK(BM_RunAll64);
