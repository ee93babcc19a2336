# Entry points: `make run` builds and starts the 3D sound demo with its bundled
# sound; `make test` builds everything and runs the test suite;
# `make asan` does the same with address and undefined-behaviour sanitizers;
# `make tsan` runs the threaded tests under the thread sanitizer;
# `make fuzz` builds the libFuzzer targets; `make bench` builds the benchmarks.
# `make install [PREFIX=/usr/local] [DESTDIR=...]` installs the programs;
# `make package` builds the Debian package in the build folder;
# `make package-test` builds it and tries it as a user would.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps configure build run test install package package-test asan tsan fuzz \
	fuzz-run bench format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-demo $(BUILD)/bin

# The tests keep their settings, data, logs and caches in the build folder
# rather than in the user's own XDG folders.
test-home = XDG_CONFIG_HOME=$(abspath $(1))/test-home/config XDG_DATA_HOME=$(abspath $(1))/test-home/data \
	XDG_STATE_HOME=$(abspath $(1))/test-home/state XDG_CACHE_HOME=$(abspath $(1))/test-home/cache

test: build
	cd $(BUILD) && $(call test-home,$(BUILD)) ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cd $(BUILD) && cpack -G DEB

# The install test on the unpacked package, then lintian, which must report no
# error and no warning.
package-test: package
	deb=$$(ls $(BUILD)/audio-bundle_*.deb) && \
	scripts/test-install $(BUILD) "$$(dpkg-deb -f $$deb Version)" --deb $$deb && \
	lintian --pedantic --fail-on error,warning $$deb

asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUNDLE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(call test-home,build-asan) ASAN_OPTIONS=detect_leaks=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The tests whose code runs on more than one thread: the driver engine and
# its file driver, the MIDI-file render through the instrument, the recorder,
# the player's agents, and the instrument's program changes while it renders. A
# race stops the run as a memory error does.
TSAN_TARGETS = pellam_asio_tests pellam_tests wave_player_tests quillon_plugin_core_tests
TSAN_TESTS = ^(AsioTest|AsioMessages|PellamRecorder|PellamRun|PellamCommandLine|AudioAgent|PlayerTest|InstrumentHandOff)\.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUNDLE_TSAN=ON $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build-tsan && $(call test-home,build-tsan) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DBUNDLE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

# Runs every fuzz target for FUZZ_SECONDS each, starting from its seed corpus.
FUZZ_SECONDS ?= 60
fuzz-run: fuzz
	scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target benchmarks

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench
