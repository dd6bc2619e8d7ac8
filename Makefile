# Front door: `make demo` and `make test` each run the set-up first, so a fresh clone needs nothing else.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_TYPE ?= RelWithDebInfo

.PHONY: all setup configure build test demo bench clean

all: build

setup:
	@mkdir -p $(BUILD)
	@scripts/setup > $(BUILD)/python-path.tmp && mv $(BUILD)/python-path.tmp $(BUILD)/python-path

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) -DVIALTO_PYTHON="$$(cat $(BUILD)/python-path)" >$(BUILD)/configure.log || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@PYTHONPATH="$(BUILD)/python:python" "$$(cat $(BUILD)/python-path)" examples/demo.py

clean:
	rm -rf $(BUILD)

# Benchmarks report ratios against a baseline measured in the same run.
bench: setup
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVIALTO_BENCH=ON -DVIALTO_PYTHON="$$(cat $(BUILD)/python-path)" >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && "$$b"; done; true
	@PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/python-path)" bench/call_overhead.py
	@PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/python-path)" bench/results_read.py
