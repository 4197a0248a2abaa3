# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBARUN_WERROR=$(WERROR)

.PHONY: run test build setup format format-check test-asan test-tsan fuzz-build fuzz clean bench bench-year bench-build

setup:
	@./scripts/setup

build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display found: starting under xvfb-run"; \
		xvfb-run -a -s "-screen 0 1600x900x24" $(BUILD)/kobarun $(ARGS); \
	else \
		$(BUILD)/kobarun $(ARGS); \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer. The options are exported so that
# the test listing at build time runs under them too; tests/lsan.supp names leaks of libraries we do not build.
SANITIZER_OPTIONS = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

test-asan:
	@$(SANITIZER_OPTIONS) $(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DKOBARUN_SANITIZE=ON"

# The tests that start worker threads (CTest label `threads`) under ThreadSanitizer, in build-tsan/; not part of
# `make test`. The options are exported for the build too: the test listing at build time runs under them.
# Accesses inside libraries we do not build are not checked; tests/tsan.supp names their hand-overs.
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$(CURDIR)/tests/tsan.supp
TSAN_TARGETS = kobarun_core_tests kobarun_ui_tests

test-tsan: setup
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKOBARUN_TSAN=ON >/dev/null
	@$(TSAN_ENV) cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	@cd build-tsan && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1200 -L threads

# libFuzzer programs (clang) in build-fuzz; `make fuzz` runs each for FUZZ_SECONDS (see scripts/fuzz).
FUZZ_SECONDS ?= 660
FUZZ_TARGETS = inspect data_file restore date_time base64 journal

fuzz-build: setup
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DKOBARUN_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(addprefix kobarun_fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	@scripts/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Benchmarks (bench/RESULTS.md): `make bench` on the "small" reference root, `make bench-year` on a year of a
# 30-person firm (a few GB; made once, about ten minutes), with "small" beside it as the baseline of its save
# row. Roots live in bench/data (git-ignored).
BENCH_DATA ?= bench/data
BENCH_ARGS ?=

bench-build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kobarun-bench kobarun-bench-data

$(BENCH_DATA)/%/data.json:
	@$(MAKE) --no-print-directory bench-build
	@rm -rf $(BENCH_DATA)/$*.part
	@mkdir -p $(BENCH_DATA)
	@$(BUILD)/bench/kobarun-bench-data $* $(BENCH_DATA)/$*.part
	@mv $(BENCH_DATA)/$*.part $(BENCH_DATA)/$*

bench: bench-build $(BENCH_DATA)/small/data.json
	@$(BUILD)/bench/kobarun-bench $(BENCH_DATA)/small --preset small $(BENCH_ARGS)

bench-year: bench-build $(BENCH_DATA)/year/data.json $(BENCH_DATA)/small/data.json
	@$(BUILD)/bench/kobarun-bench $(BENCH_DATA)/year --preset year --small $(BENCH_DATA)/small $(BENCH_ARGS)

# Formats every C++ file with the pinned clang-format; `make format-check` fails on any difference (CI).
format: setup
	@scripts/check-format --fix

format-check: setup
	@scripts/check-format

clean:
	@rm -rf $(BUILD)
