# Two commands do everything: `make run` and `make test`.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test test-sanitize bench fuzz install clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/keplo

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_BUILD ?= build-sanitize
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEPLO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each run for FUZZ_SECONDS; fuzz/run prints the executions.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX     ?= clang++
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKEPLO_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target keplo_fuzzers
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long run: each fuzzer in turn on FUZZ_JOBS workers for FUZZ_SECONDS (an hour by default) or
# FUZZ_RUNS executions; what it finds is merged into fuzz/corpus (commit it). Prints a table.
FUZZ_JOBS ?= $(JOBS)
FUZZ_RUNS ?= 0
CAMPAIGN_SECONDS = $(if $(filter file,$(origin FUZZ_SECONDS)),3600,$(FUZZ_SECONDS))
.PHONY: fuzz-campaign
fuzz-campaign:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKEPLO_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target keplo_fuzzers
	fuzz/campaign $(FUZZ_BUILD) $(CAMPAIGN_SECONDS) $(FUZZ_JOBS) $(FUZZ_RUNS)

# A Release build with the benchmarks in build-bench: the micro-benchmarks, then the table of
# the real keplo in a pseudo-terminal. BENCH_ARGS=--quick for a short run; not part of `test`.
BENCH_ARGS ?=
bench:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEPLO_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@if [ -x build-bench/bench/keplo_micro_bench ]; then \
	  build-bench/bench/keplo_micro_bench --benchmark_min_time=0.1; fi
	build-bench/bench/keplo_bench $(BENCH_ARGS)

# PREFIX (default /usr/local) and DESTDIR as usual.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-*
