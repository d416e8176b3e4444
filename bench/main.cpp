// The benchmarks' entry point: Google Benchmark's runner inside a QApplication on the offscreen
// platform with the application's style, for the benchmarks that measure the application's
// models and windows.
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "widgets/keyboard_access.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The allocator as the application sets it; QUARLO_BENCH_ALLOCATOR=default leaves it as the
    // allocator starts without the program's settings, to measure what they cost
    // (bench/upload_bench.cpp, which also gives jemalloc its defaults for that).
    if (qgetenv("QUARLO_BENCH_ALLOCATOR") != "default") Quarlo::configureProcessAllocator();
    QApplication application(argc, argv);
    // The application's own style and key handling, as the application runs.
    Quarlo::installKeyboardAccess(application);
    Quarlo::MainThreadDispatcher::instance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
