# The two set-up commands of the README. Each installs what is missing first
# and prints one line per set-up step; the installers', CMake's and the
# compilers' output goes to logs under $(BUILD_DIR)/logs (scripts/step.sh).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PYTHON ?= python3
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

# Release everywhere, so the wheel build reuses the C++ build's objects
# through ccache.
BUILD_TYPE ?= Release

# The compiler cache keys on paths relative to the checkout: the wheel's tree
# (build-py, see pyproject.toml) sits as deep as $(BUILD_DIR), so both trees
# send the same command lines and share one set of objects.
export CCACHE_BASEDIR := $(CURDIR)
# The compiler cache also keys on the compiler's name: every tree gets the
# one CMake takes on its own, where scikit-build-core would take Python's.
ifeq ($(origin CC),default)
CC := cc
endif
ifeq ($(origin CXX),default)
CXX := c++
endif
export CC CXX
# The wheel build and the fuzz tree build with as many jobs as the rest.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export JOBS
export BUILD_DIR
export PYTHON
export STEP_LOG_DIR := $(abspath $(BUILD_DIR))/logs
STEP := bash scripts/step.sh

.PHONY: bootstrap configure build python demo test test-cpp test-python fuzz bench clean

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@$(STEP) cpp-configure "configuring the C++ tree" \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	@$(STEP) cpp-build "building the C++ tree and its tests" cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the extension module through scikit-build-core and installs it.
python: bootstrap
	@$(STEP) module "building the module" \
	  $(PYTHON) -m pip install -v --no-build-isolation --disable-pip-version-check .

demo: python
	@echo "running the quickstart"
	@$(PYTHON) examples/quickstart.py

test-cpp: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The Python suite runs in $(JOBS) pytest processes at once (scripts/run_pytest.py).
test-python: python
	@$(PYTHON) scripts/run_pytest.py --jobs $(JOBS) --log-dir $(STEP_LOG_DIR)

fuzz: bootstrap
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Both trees built, then the runs (scripts/run_tests.sh): the fuzzers' tree
# builds beside ctest and pytest at a lower priority.
test: build python
	@bash scripts/run_tests.sh $(FUZZ_SECONDS)

bench: configure
	@bash scripts/bootstrap.sh --bench
	@$(STEP) bench-build "building the benchmarks" \
	  cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	@rm -rf $(BUILD_DIR) build-py build-fuzz
