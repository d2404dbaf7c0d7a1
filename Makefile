# The two set-up commands of the README. Each installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

# Release everywhere, so later builds of the same sources (the wheel) reuse
# the C++ build's objects through ccache.
BUILD_TYPE ?= Release

.PHONY: bootstrap configure build demo test test-cpp fuzz bench clean

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quickstart
	@$(BUILD_DIR)/examples/quickstart

test-cpp: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

fuzz: bootstrap
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

test: test-cpp fuzz

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	@rm -rf $(BUILD_DIR) build-fuzz
