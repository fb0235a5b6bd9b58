# The two everyday commands: `make test` and `make run`. See README.md.
JOBS ?= $(shell nproc)
CMAKE_GENERATOR := -G Ninja

FUZZ_SECONDS ?= 60

.PHONY: test run bench fuzz packages debug tsan release package package-check clean gallery lint

packages:
	@tools/install-packages

debug: packages
	cmake -S . -B build/debug $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZI3_SANITIZERS=address,undefined
	cmake --build build/debug -j $(JOBS)

# ThreadSanitizer build of the concurrent code: the link's sockets (label link-socket), the service's
# bridge, device loop, process and load tests (label service), the audio block's and clock cache's
# writer/reader protocols (label audio-protocol), the device session's audio operations on the
# simulated controller in virtual time (label usb-audio), the libusb backend and the service against an
# emulated controller and the ALSA sequencer endpoint against an emulated sequencer (label
# emulated-device), the central model's link (label model-link), and the USB
# sessions and the simulated controller (TSAN_USB_TESTS, by name, since they share a program with
# single-threaded tests).
TSAN_TARGETS := ZI3LinkSocketTests footlinkTests ZI3USBTransportTests ZI3AudioProtocolTests \
	ZI3NativeClockProtocolTests ZI3USBAudioTests ZI3USBTransportEmulatedTests footlinkEmulatedTests \
	OstrinModelLinkTests
TSAN_LABELS := link-socket|service|audio-protocol|usb-audio|emulated-device|model-link
TSAN_USB_TESTS := ^(DeviceSession|SharedUSBSession|SharedAudioStatus|SimController|SimControlServer)
tsan: packages
	cmake -S . -B build/tsan $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZI3_SANITIZERS=thread
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_TARGETS)

# Before the tests: every source of Sources/ must compile with clang 14 too (a syntax-only pass).
test: debug tsan
	tools/check-clang-compiles build/debug
	cd build/debug && ctest --output-on-failure -j $(JOBS) -LE soak
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L '$(TSAN_LABELS)'
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -R '$(TSAN_USB_TESTS)'

# The programs and their resources only: the tests are off, as in `make package`.
release: packages
	cmake -S . -B build/release $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZI3_TESTS=OFF \
		-DOSTREL_BUILD_CHANNEL=release
	cmake --build build/release -j $(JOBS)

# Tambrook MIDI, the desktop application; it runs without the MIDI service and without the controller
# and says so in its window. ARGS are passed on (files to open).
run: release
	exec build/release/bin/tambrook-midi $(ARGS)

# The Debian package of a release, with updates configured (Packaging/UPDATE-FEED.md):
# make package BUILD_NUMBER=52 UPDATE_HOST=updates.example.org UPDATE_PUBLIC_KEY=<base64>
#   SUPPORT_EMAIL=<address> DONATION_URL=<page>
#   [SUPPORT_URL=https://...] (the problem report's "Contact Support" link; none without it)
#   [MAINTAINER="Name <address>"] (the package's Maintainer; "Kestrova Labs <support address>" without it)
PACKAGE_BUILD_DIR := build/package
package: packages
	@test -n "$(BUILD_NUMBER)" -a -n "$(UPDATE_HOST)" -a -n "$(UPDATE_PUBLIC_KEY)" -a -n "$(SUPPORT_EMAIL)" -a -n "$(DONATION_URL)" || \
		{ echo "make package needs BUILD_NUMBER, UPDATE_HOST, UPDATE_PUBLIC_KEY, SUPPORT_EMAIL and DONATION_URL (see Packaging/UPDATE-FEED.md)."; exit 1; }
	cmake -S . -B $(PACKAGE_BUILD_DIR) $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZI3_TESTS=OFF \
		-DOSTREL_BUILD_CHANNEL=release -DCMAKE_INSTALL_PREFIX=/usr \
		-DOSTREL_BUILD_NUMBER=$(BUILD_NUMBER) -DOSTREL_UPDATE_HOST=$(UPDATE_HOST) \
		-DOSTREL_UPDATE_FEED_URL=https://$(UPDATE_HOST)/ostrel-updates/stable/appcast.xml \
		-DOSTREL_UPDATE_CHANNEL=stable -DOSTREL_UPDATE_PUBLIC_KEY=$(UPDATE_PUBLIC_KEY) \
		-DOSTREL_UPDATE_REQUIRE_SIGNED_FEED=true -DOSTREL_UPDATE_VERIFY_BEFORE_EXTRACTION=true \
		-DOSTREL_UPDATE_FAILURE_EXPIRATION=0 $(if $(SUPPORT_EMAIL),-DOSTREL_SUPPORT_EMAIL=$(SUPPORT_EMAIL)) \
		$(if $(SUPPORT_URL),-DOSTREL_SUPPORT_URL=$(SUPPORT_URL)) \
		$(if $(DONATION_URL),-DOSTREL_DONATION_URL=$(DONATION_URL)) \
		$(if $(MAINTAINER),'-DTAMBROOK_PACKAGE_MAINTAINER=$(subst ','\'',$(MAINTAINER))')
	cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	cd $(PACKAGE_BUILD_DIR) && cpack -G DEB

# The package built as `make package` builds it, in a folder of its own with throw-away update
# settings (a key made there for the purpose, hosts that cannot exist), then Debian's package checker
# on it; any error or warning fails. Never a release: the key is not the release key. Build 2, since the
# checker takes a lone changelog entry of revision 1 for a first upload to Debian, which must close a bug.
PACKAGE_CHECK_DIR := build/package-check
package-check: packages
	mkdir -p $(PACKAGE_CHECK_DIR)
	test -e $(PACKAGE_CHECK_DIR)/throw-away-update-key.pem || \
		tools/sign-update generate-key $(PACKAGE_CHECK_DIR)/throw-away-update-key.pem >/dev/null
	rm -f $(PACKAGE_CHECK_DIR)/*.deb
	$(MAKE) package PACKAGE_BUILD_DIR=$(PACKAGE_CHECK_DIR) BUILD_NUMBER=2 UPDATE_HOST=updates.package-check.invalid \
		UPDATE_PUBLIC_KEY=$$(tools/sign-update public-key $(PACKAGE_CHECK_DIR)/throw-away-update-key.pem) \
		SUPPORT_EMAIL=support@package-check.invalid DONATION_URL=https://package-check.invalid/donate
	lintian --fail-on error,warning --display-info $(PACKAGE_CHECK_DIR)/*.deb

# Every Benchmarks/*Benchmark.cpp program (target ZI3Benchmarks) and only what they link, then each
# program in turn, on a virtual X display of their own (Xvfb, started and stopped here; XVFB_DISPLAY=:N
# picks its number); the first one that fails ends the run.
bench: packages
	cmake -S . -B build/bench $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZI3_TESTS=OFF -DZI3_BENCHMARKS=ON
	cmake --build build/bench -j $(JOBS) --target ZI3Benchmarks
	@tools/with-xvfb sh -c 'for program in build/bench/Benchmarks/*Benchmark; do \
		if [ -x "$$program" ]; then echo "== $$program"; "$$program" || exit 1; fi; \
	done'

# Every fuzz target for FUZZ_SECONDS each (FUZZ_TARGETS="Name ..." for some of them); see README.md.
fuzz: packages
	cmake -S . -B build/fuzz $(CMAKE_GENERATOR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DZI3_TESTS=OFF -DZI3_FUZZING=ON \
		-DZI3_SANITIZERS=address,undefined,fuzzer-no-link
	cmake --build build/fuzz -j $(JOBS) --target ZI3Fuzzers
	tools/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every view in its named states as PNG pictures in build/gallery (see README.md).
gallery: packages
	cmake -S . -B build/debug $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZI3_SANITIZERS=address,undefined
	cmake --build build/debug -j $(JOBS) --target ostrin-gallery
	build/debug/bin/ostrin-gallery build/gallery

# clang-tidy over Sources/ with the debug build's compile commands (.clang-tidy says which checks);
# not part of `make test`.
lint: debug
	tools/run-clang-tidy build/debug

clean:
	rm -rf build
