BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# As many jobs as processors, but no more than one for every 1.5 GB of free memory: a compile of
# a test file takes up to a gigabyte, and a build that runs out of memory crawls.
JOBS ?= $(shell awk -v cpus=$$(nproc) '/^MemAvailable:/ { jobs = int($$2 / 1572864); if (jobs < 1) jobs = 1; print (jobs < cpus ? jobs : cpus) }' /proc/meminfo)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The programs the thread sanitizer runs: the concurrency and HTTP layer and what is built on it first.
TSAN_TESTS = platform_tests platform_live_tests foundation_tests foundation_live_tests
# Suppressions match symbolized frames only, so the sanitizers are told where the symbolizer is.
SYMBOLIZER ?= $(shell command -v llvm-symbolizer-16 || command -v llvm-symbolizer)

.PHONY: setup configure build run test test-asan test-tsan fuzz check-folders check-texts check-format format tidy bench clean package

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A Debian package of the application in $(BUILD) (quarlo_VERSION_amd64.deb), checked by lintian
# and the desktop entry's and metainfo's validators; the metainfo's screenshot is rendered beside it.
# It builds what it ships and the preview that renders the screenshot, no test or benchmark.
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target quarlo quarlo_package_docs quarlo-preview
	cd $(BUILD) && cpack -G DEB
	scripts/check-package $(BUILD)
	QT_QPA_PLATFORM=offscreen $(BUILD)/app/quarlo-preview --render library:list --out $(BUILD)/quarlo-screenshot.png

# Builds the application and what it needs beside it (the page Worker bundle, the media packager
# in $(BUILD)/libexec/quarlo), no test or benchmark, and starts it.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quarlo
	$(BUILD)/app/quarlo

test: check-folders check-texts check-format build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every sanitizer report is written to a file of $(BUILD)/sanitizer-reports, and any such file
# fails the run, also when the test program passed on a later try.
REPORTS = $(CURDIR)/$(1)/sanitizer-reports
define check_reports
	@if ls $(call REPORTS,$(1))/* >/dev/null 2>&1; then cat $(call REPORTS,$(1))/*; \
	  echo "sanitizer reports in $(call REPORTS,$(1))"; exit 1; fi
endef

# The whole suite under the address and undefined-behaviour sanitizers.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(CMAKE_FLAGS) -DQUARLO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	rm -rf $(call REPORTS,$(ASAN_BUILD)) && mkdir -p $(call REPORTS,$(ASAN_BUILD))
	cd $(ASAN_BUILD) && ASAN_OPTIONS=log_path=$(call REPORTS,$(ASAN_BUILD))/asan:detect_leaks=1:external_symbolizer_path=$(SYMBOLIZER) \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=log_path=$(call REPORTS,$(ASAN_BUILD))/ubsan:print_stacktrace=1:external_symbolizer_path=$(SYMBOLIZER) \
	  ctest --output-on-failure -j $(JOBS)
	$(call check_reports,$(ASAN_BUILD))

# The platform and foundation tests under the thread sanitizer; scripts/tsan.supp names the
# sanitizer's known blind spots.
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(CMAKE_FLAGS) -DQUARLO_SANITIZE_THREAD=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	rm -rf $(call REPORTS,$(TSAN_BUILD)) && mkdir -p $(call REPORTS,$(TSAN_BUILD))
	cd $(TSAN_BUILD) && TSAN_OPTIONS="log_path=$(call REPORTS,$(TSAN_BUILD))/tsan second_deadlock_stack=1 external_symbolizer_path=$(SYMBOLIZER) \
	  suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -R '^(platform|foundation)_(live_)?tests$$'
	$(call check_reports,$(TSAN_BUILD))

# The fuzz targets of fuzz/, built in the sanitizer build, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 30
fuzz: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(CMAKE_FLAGS) -DQUARLO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target fuzzers
	scripts/fuzz $(ASAN_BUILD) $(FUZZ_SECONDS)

check-folders:
	scripts/check-folders

# No user-facing text calls this computer a Mac.
check-texts:
	scripts/check-texts

# The C++ sources have the form .clang-format gives them; `make format` gives it.
check-format: setup
	scripts/check-format

format: setup
	scripts/check-format --fix

# The checks of .clang-tidy over the core and the application, with the build's compile commands.
tidy: build
	scripts/check-tidy $(BUILD)

# The application's benchmarks, then the page Worker's in workerd over the bundle of the build,
# and the garbage its catalogue code leaves as V8 in node collects it.
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks worker_bundle
	$(BUILD)/bench/benchmarks
	node worker/bench/pages.mjs $(BUILD)/share/quarlo/Worker
	node --expose-gc worker/bench/garbage.mjs

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
