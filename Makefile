# Front door of the build. Everything goes through CMake; these targets only
# name the common jobs.
#   make            build (Release) into build/
#   make test       build and run every test (CTest)
#   make demo       run the example pipeline on the bundled sample
#   make bench      build and run the benchmarks against peer tools
#   make asan       build with ASan+UBSan into build-asan/ and run every test
#   make fuzz-smoke build the libFuzzer targets and run each briefly
#   make fuzz-long  the same, each target FUZZ_SECONDS (default 600), FUZZ_JOBS at a time
# The tests run with standard input from /dev/null: peer tools they start
# (ffmpeg reads keys from its standard input) must not share a terminal or
# another process's input.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test demo bench asan fuzz-build fuzz-smoke fuzz-long clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) < /dev/null

demo: build
	mkdir -p out
	$(BUILD)/bin/kivsh examples/demo.tcl
	$(BUILD)/bin/kivsh examples/demo_mpeg.tcl

bench:
	bench/deps.sh
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON -DKIV_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	bench/run.sh build-bench

asan:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) < /dev/null

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_FUZZ=ON -DKIV_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

fuzz-smoke: fuzz-build
	fuzz/smoke.sh build-fuzz

FUZZ_SECONDS ?= 600
fuzz-long: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/smoke.sh build-fuzz

clean:
	rm -rf $(BUILD) build-asan build-bench build-fuzz out
