# The two set-up commands of the README. Each installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PYTHON ?= python3
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

# Release everywhere, so the wheel build reuses the C++ build's objects
# through ccache.
BUILD_TYPE ?= Release

.PHONY: bootstrap configure build python demo test test-cpp test-python fuzz bench clean

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the extension module through scikit-build-core and installs it.
python: bootstrap
	@$(PYTHON) -m pip install -q --no-build-isolation --disable-pip-version-check .

demo: python
	@$(PYTHON) examples/quickstart.py

test-cpp: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-python: python
	@$(PYTHON) -m pytest tests/python -q

fuzz: bootstrap
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

test: test-cpp test-python fuzz

bench: configure
	@bash scripts/bootstrap.sh --bench
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	@rm -rf $(BUILD_DIR) build-py build-fuzz
