# make        build everything into build/
# make run    set up, build, install into C:\KLW of drive C: and start the program
# make test   set up, build, run every test, then the whole suite again under
#             AddressSanitizer and UndefinedBehaviorSanitizer
# make bench  run the benchmarks and write the report's tables and plots
# make format        rewrite the C and C++ sources as .clang-format describes them
# make format-check  change nothing; list the files that are not so and fail if there is one
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-plain test-asan bench fuzz format format-check clean install

all: build

deps:
	@scripts/deps.sh build

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	./build/klw

test:
	@scripts/deps.sh test
	$(MAKE) --no-print-directory test-plain test-asan

test-plain:
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	ctest --test-dir build -j $(JOBS) --output-on-failure --timeout 300

test-asan:
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DWIN31_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure --timeout 600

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

clean:
	rm -rf build build-asan build-fuzz
