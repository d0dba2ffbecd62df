# Two commands do everything: `make run` and `make test`.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test test-sanitize test-fresh bench fuzzers fuzz install package clean web test-web serve bench-web lint-web

all: build

# tools/deps.sh installs what a group needs when it is missing, and costs nothing when all is there.
DEPS = tools/deps.sh
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
# The first configuration leaves the tests out, so running Keplo needs no GoogleTest; `make test`
# turns them on in the same tree, which only adds the test programs.
CONFIGURED = [ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DBUILD_TESTING=OFF
TESTS_ON = grep -qx 'BUILD_TESTING:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null || $(CONFIGURE) -DBUILD_TESTING=ON

build:
	@$(DEPS) run
	@$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS)

run:
	@$(DEPS) run
	@$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS) --target keplo
	$(BUILD)/keplo

test:
	@$(DEPS) test
	@$(TESTS_ON)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	-@$(DEPS) web
	@missing=$$(web/test/missing); \
	if [ -z "$$missing" ]; then $(MAKE) --no-print-directory test-web; \
	elif [ -n "$${CI:-}" ]; then echo "browser tests cannot run: $$missing (CI is set: not skipped)" >&2; exit 1; \
	else echo "browser tests skipped: $$missing"; fi

# The README's set-up lines and its two commands, as written there, on a minimal Debian 12 built
# with mmdebstrap (as root): the committed HEAD from nothing to the form and a passing make test.
test-fresh:
	@$(DEPS) fresh
	$(if $(filter command line environment,$(origin JOBS)),JOBS=$(JOBS)) tests/fresh/test_fresh.sh

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_BUILD ?= build-sanitize
test-sanitize:
	@$(DEPS) test
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEPLO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each run for FUZZ_SECONDS; fuzz/run prints the executions.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX     ?= clang++
fuzzers:
	@$(DEPS) fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKEPLO_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target keplo_fuzzers

fuzz: fuzzers
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long run: each fuzzer in turn on FUZZ_JOBS workers for FUZZ_SECONDS (an hour by default) or
# FUZZ_RUNS executions; fuzz/minimise then rewrites fuzz/seeds/<target>.tar.gz as the smallest set
# of the old and the new inputs that reaches all they reach (commit it). Prints a table.
FUZZ_JOBS ?= $(JOBS)
FUZZ_RUNS ?= 0
CAMPAIGN_SECONDS = $(if $(filter file,$(origin FUZZ_SECONDS)),3600,$(FUZZ_SECONDS))
.PHONY: fuzz-campaign
fuzz-campaign: fuzzers
	fuzz/campaign $(FUZZ_BUILD) $(CAMPAIGN_SECONDS) $(FUZZ_JOBS) $(FUZZ_RUNS)

# A Release build with the benchmarks in build-bench: the micro-benchmarks, then the table of
# the real keplo in a pseudo-terminal. BENCH_ARGS=--quick for a short run; not part of `test`.
BENCH_ARGS ?=
bench:
	@$(DEPS) bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEPLO_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@if [ -x build-bench/bench/keplo_micro_bench ]; then \
	  build-bench/bench/keplo_micro_bench --benchmark_min_time=0.1; fi
	build-bench/bench/keplo_bench $(BENCH_ARGS)
	build-bench/bench/keplo_fit_bench
	build-bench/bench/keplo_trace_bench
	build-bench/bench/keplo_trace_process_bench
	build-bench/bench/keplo_acquire_bench
	@[ -f $(WEB_BUILD)/web/workbench_node.js ] || echo "bench: make web first for WebAssembly against native"
	/usr/bin/python3 bench/versus_scipy.py build-bench $(WEB_BUILD) $(BENCH_ARGS)
	build-bench/bench/keplo_coil_process_bench

# Keplo in a web browser: emscripten builds the layers and web/ into WEB_BUILD, whose site/ is the
# whole static site. test-web runs the browser tests and the native-against-wasm differential test.
WEB_BUILD ?= build-web
WEB_ENV    = NODE_PATH=/usr/share/nodejs
NPM_CI     = if [ ! -d web/node_modules/@xterm/xterm ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then \
	  cd web && npm ci --no-audit --no-fund; fi
web:
	@$(DEPS) web
	@$(NPM_CI)
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

test-web: build web
	cd web && KEPLO_SITE=$(abspath $(WEB_BUILD))/site KEPLO_NATIVE_BATCH=$(abspath $(BUILD))/render_batch \
	  KEPLO_NATIVE_KEPLO=$(abspath $(BUILD))/keplo \
	  KEPLO_WASM_BATCH=$(abspath $(WEB_BUILD))/render_batch.js \
	  KEPLO_WASM_WORKBENCH=$(abspath $(WEB_BUILD))/web/workbench_node.js node --test --test-concurrency=1 test/*.test.mjs

# ESLint on the page's, the tests' and the tools' JavaScript, and Prettier's layout where it has been
# applied (web/tools/lint-js; web/tools/format-js lays the scripts out). Needs node and npm only.
lint-web:
	@$(DEPS) --with nodejs --with npm
	@$(NPM_CI)
	web/tools/lint-js

# The site on http://localhost:8000/, compressed, as a user serves it (web/serve.mjs).
serve: web
	node web/serve.mjs $(WEB_BUILD)/site 8000

# Lighthouse's scores of the page, mobile and desktop, and what it transfers (not part of test):
# its own Lighthouse in web/bench/lighthouse, installed there by the script.
bench-web: build web
	KEPLO_SITE=$(abspath $(WEB_BUILD))/site node web/bench/lighthouse/run.mjs
	cd web && KEPLO_SITE=$(abspath $(WEB_BUILD))/site KEPLO_NATIVE_KEPLO=$(abspath $(BUILD))/keplo node bench/workbench.mjs

# PREFIX (default /usr/local) and DESTDIR as usual.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/keplo_<version>_<arch>.deb, which lintian must pass without an error.
package:
	@$(DEPS) package
	@$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS) --target keplo
	rm -f $(BUILD)/keplo_*.deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/keplo_*.deb

clean:
	rm -rf $(BUILD) build-*
