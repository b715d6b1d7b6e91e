# Quorvel — the two commands a newcomer needs:
#   make run    builds and starts the softphone
#   make test   builds and runs every test, once plainly and once with the sanitizers

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-plain test-asan bench clean skin package test-package screenshots \
        plain-tree asan-tree fuzz-tree ctest-plain ctest-asan fuzz-run package-check

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: build
	bash scripts/run.sh $(BUILD)/bin

# Every stage below: the sanitizer tree compiles at low priority while the plain tests run, and
# the fuzz targets run at low priority while the sanitizer tests run (scripts/test-all.sh).
test: deps
	BUILD=$(BUILD) ASAN_BUILD=$(ASAN_BUILD) bash scripts/test-all.sh

test-plain: plain-tree ctest-plain

plain-tree: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

ctest-plain:
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The sanitizer tree, compiled by clang (about two thirds of GCC's time here), with line tables
# only (-g1: reports keep file and line). The fuzz targets are built in it too, their libraries
# with coverage, so no third tree is compiled.
$(ASAN_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	      -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_BENCH=OFF $(CMAKE_FLAGS)

test-asan: asan-tree ctest-asan

asan-tree: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j$(JOBS)

ctest-asan:
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    ctest --output-on-failure -j$(JOBS)

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

# Redraws the default skin and the icons into resources/ (the results are kept in git).
skin: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target quorvel_skingen
	$(BUILD)/tools/quorvel_skingen resources

# Pictures of the shaped main window on a virtual X server at the densities 1, 1.5 and 2,
# into $(BUILD)/screenshots.
SCREENSHOT_SCALES ?= 1 1.5 2
screenshots: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target quorvel_skinshot
	mkdir -p $(BUILD)/screenshots
	@for s in $(SCREENSHOT_SCALES); do \
	  QT_SCALE_FACTOR=$$s xvfb-run -a -s "-screen 0 1000x1400x24" \
	    $(BUILD)/tools/quorvel_skinshot resources $(BUILD)/screenshots/quorvel-scale-$$s.png || exit 1; \
	  echo "$(BUILD)/screenshots/quorvel-scale-$$s.png"; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Regenerates the H.323 message types (h323/asn/) from the ASN.1 modules.
ASN1_DIR ?= ../shared/asn1
.PHONY: asn
asn:
	python3 tools/asn1gen/asn1gen.py h323/asn $(ASN1_DIR)/*.asn

# libFuzzer targets (the H.323 messages, the service's answers, the iLBC decoder), built in the
# sanitizer tree and run for a bounded time each.
FUZZ_SECONDS ?= 20
.PHONY: test-fuzz

test-fuzz: fuzz-tree fuzz-run

fuzz-tree: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target quorvel_fuzz_targets

# The targets run side by side, one per core.
fuzz-run:
	FUZZ_JOBS=$(JOBS) bash tests/fuzz/run.sh $(ASAN_BUILD) $(FUZZ_SECONDS)

# The Debian package (CPack DEB, dependencies from dpkg-shlibdeps) in $(BUILD).
package: build
	cmake --build $(BUILD) -j$(JOBS) --target package

# The package installed, used by an ordinary user, and purged; only on CI (as root with
# QUORVEL_CI=1, see .ci/run), from the tree plain-tree built.
test-package: plain-tree package-check

package-check:
	timeout --kill-after=30 900 bash scripts/package-test.sh $(BUILD)
