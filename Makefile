# Front door: `make demo` and `make test` each run the set-up first, so a fresh clone needs nothing else.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_TYPE ?= RelWithDebInfo
# The interpreter of `make demo` and `make fuzz-api`: PYTHON=python3 runs them on Python 3.
PYTHON ?= python2
INTERPRETER = "$$(cat $(BUILD)/$(if $(findstring python3,$(PYTHON)),python3-path,python-path))"
PYTHONS = -DVIALTO_PYTHON="$$(cat $(BUILD)/python-path)" -DVIALTO_PYTHON3="$$(cat $(BUILD)/python3-path)"

.PHONY: all setup configure build test demo bench sanitize fuzz-api fuzz-graph-file fuzz-stop-times clean

all: build

setup:
	@mkdir -p $(BUILD)
	@scripts/setup > $(BUILD)/pythons.tmp
	@sed -n 1p $(BUILD)/pythons.tmp > $(BUILD)/python-path && sed -n 2p $(BUILD)/pythons.tmp > $(BUILD)/python3-path && rm $(BUILD)/pythons.tmp

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) $(PYTHONS) >$(BUILD)/configure.log || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# The plain suites, then the same suites under the sanitizers: CI runs both through this target.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize

# The same suites, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DVIALTO_SANITIZE=ON $(PYTHONS) >$(BUILD)/configure-sanitize.log || { cat $(BUILD)/configure-sanitize.log; exit 1; }
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@# ASan's operator new aborts instead of throwing bad_alloc, so out-of-memory cases run only in the plain suite.
	@cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS) -E OutOfMemory

demo: build
	@PYTHONPATH="$(BUILD)/python:python" $(INTERPRETER) examples/demo.py

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize

# A long API fuzzer run on the plain build: make fuzz-api FUZZ_SEEDS="1 2 3" FUZZ_CALLS=100000
FUZZ_SEEDS ?= 1 2 3 4 5 6 7 8
FUZZ_CALLS ?= 100000
fuzz-api: build
	@PYTHONPATH="$(BUILD)/python:python" $(INTERPRETER) tests/fuzz/api_fuzz.py \
		$(foreach s,$(FUZZ_SEEDS),--seed $(s)) --calls $(FUZZ_CALLS) --seeds-file tests/fuzz/crash_seeds.txt

# Benchmarks report ratios against a baseline measured in the same run.
bench: setup
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVIALTO_BENCH=ON $(PYTHONS) >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && "$$b"; done; true
	@# The Python figures of both interpreters, each against its own baseline.
	@for b in call_overhead results_read; do PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/python-path)" \
		bench/$$b.py "$$(cat $(BUILD)/python-path)" "$$(cat $(BUILD)/python3-path)"; done
	@for py in python-path python3-path; do PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/$$py)" \
		bench/gtfs_import.py; done
	@for py in python-path python3-path; do PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/$$py)" \
		bench/osm_import.py; done
	@PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/python3-path)" bench/window_matrix.py
	@# Dask's rows per second against the engine's threads (dask.distributed is a Python 3 package here).
	@PYTHONPATH="$(BUILD)-bench/python:python" "$$(cat $(BUILD)/python3-path)" bench/matrix_dask.py

# Fuzzes the graph file reader under AddressSanitizer and UndefinedBehaviorSanitizer (not part of test).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++
fuzz-graph-file:
	@mkdir -p $(FUZZ_BUILD)/corpus-graph-file
	$(FUZZ_CXX) -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	  -Ilib/core fuzz/graph_file_fuzz.cpp $(wildcard lib/core/*.cpp) \
	  -lboost_serialization -o $(FUZZ_BUILD)/graph_file_fuzz
	$(FUZZ_BUILD)/graph_file_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus-graph-file fuzz/corpus/graph_file

# Fuzzes the engine's stop_times.txt reader likewise: chunked reads against whole ones (not part of test).
fuzz-stop-times:
	@mkdir -p $(FUZZ_BUILD)/corpus-stop-times
	$(FUZZ_CXX) -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	  -Ilib/core fuzz/stop_times_fuzz.cpp lib/core/stop_times_reader.cpp -o $(FUZZ_BUILD)/stop_times_fuzz
	$(FUZZ_BUILD)/stop_times_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus-stop-times fuzz/corpus/stop_times
