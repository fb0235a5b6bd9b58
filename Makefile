# The two everyday commands: `make test` and `make run`. See README.md.
JOBS ?= $(shell nproc)
CMAKE_GENERATOR := -G Ninja

FUZZ_SECONDS ?= 60

.PHONY: test run bench fuzz packages debug tsan release clean

packages:
	@tools/install-packages

debug: packages
	cmake -S . -B build/debug $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZI3_SANITIZERS=address,undefined
	cmake --build build/debug -j $(JOBS)

# ThreadSanitizer build of the app-service link's socket tests (label link-socket), of the audio
# block's and clock cache's writer/reader protocol tests (label audio-protocol) and of the device
# session's audio operations on the simulated controller (label usb-audio) only.
tsan: packages
	cmake -S . -B build/tsan $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZI3_SANITIZERS=thread
	cmake --build build/tsan -j $(JOBS) --target ZI3LinkSocketTests ZI3AudioProtocolTests ZI3NativeClockProtocolTests ZI3USBAudioTests

test: debug tsan
	cd build/debug && ctest --output-on-failure -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L 'link-socket|audio-protocol|usb-audio'

release: packages
	cmake -S . -B build/release $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_CHANNEL=release
	cmake --build build/release -j $(JOBS)

run: release
	@if [ -x build/release/Sources/footlink/footlink ]; then \
		exec build/release/Sources/footlink/footlink $(ARGS); \
	else \
		echo "Built in build/release; the service is not part of this build yet."; \
	fi

bench: packages
	cmake -S . -B build/bench $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZI3_BENCHMARKS=ON
	cmake --build build/bench -j $(JOBS)
	@for program in build/bench/Benchmarks/*Benchmark; do [ -x "$$program" ] && "$$program"; done

# Every fuzz target for FUZZ_SECONDS each (FUZZ_TARGETS="Name ..." for some of them); see README.md.
fuzz: packages
	cmake -S . -B build/fuzz $(CMAKE_GENERATOR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DZI3_TESTS=OFF -DZI3_FUZZING=ON \
		-DZI3_SANITIZERS=address,undefined,fuzzer-no-link
	cmake --build build/fuzz -j $(JOBS) --target ZI3Fuzzers
	tools/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
