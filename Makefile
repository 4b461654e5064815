# make        build everything into build/
# make run    set up, build, install into C:\KLW of drive C: and start the program
# make test   set up, check the format, build, run every test,
#             then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench  run the benchmarks and write the report's tables and plots
# make format        rewrite the C and C++ sources as .clang-format describes them
# make format-check  change nothing; list the files that are not so and fail if there is one
# make deb    build the Debian package build/french-lumwick_<version>_<arch>.deb
# make install / make uninstall   into ~/.local (or the prefix configured); uninstall
#             undoes every install made from this build, whatever its prefix
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-plain test-asan bench fuzz format format-check clean install uninstall deb

all: build

deps:
	@scripts/deps.sh build

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# Only what the launcher installs and starts, not the tests.  The build tree's launcher never
# makes a login entry (a login must not start a build that may be gone); `make install` or
# the package gives a `win` that can be registered.
run: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target program
	./build/klw

test:
	@scripts/deps.sh test
	scripts/format.sh --check
	$(MAKE) --no-print-directory test-plain test-asan

# A failed test is run again, up to three times in all: the real-window tests drive a real X
# server and window manager with synthetic input, and a loaded machine can stretch what they
# time (a double click's two presses).  ctest still lists every test that needed a retry.
test-plain:
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	ctest --test-dir build -j $(JOBS) --output-on-failure --timeout 300 --repeat until-pass:3

test-asan:
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DWIN31_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure --timeout 600 --repeat until-pass:3

bench:
	@scripts/deps.sh bench
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	bench/run.sh build

fuzz:
	@scripts/deps.sh fuzz
	scripts/fuzz.sh $(FUZZ_SECONDS)

format:
	@scripts/deps.sh format
	scripts/format.sh

format-check:
	@scripts/deps.sh format
	scripts/format.sh --check

install: build
	cmake --install build

uninstall:
	cmake --build build --target uninstall

deb:
	@scripts/deps.sh deb
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	cd build && cpack -G DEB

clean:
	rm -rf build build-asan build-fuzz
