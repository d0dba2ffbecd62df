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
