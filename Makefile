# The two entry points: `make play` builds and starts the game, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup configure build play test bench install clean format lint

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/keyfall

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# The game as a packager lays it out (DESTDIR is honoured): bin/keyfall, share/keyfall, desktop entry, icons.
install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

bench: build
	@for b in $(BUILD)/bench/bench_*; do $$b --benchmark_min_time=0.2; done

# Static checks of our own code: both must print nothing.
lint: configure
	@cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
	@cppcheck --enable=warning,performance,portability --std=c++20 --quiet --inline-suppr -I src \
	  --suppress=missingIncludeSystem -j $(JOBS) --error-exitcode=1 src bench
	@run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet "$(CURDIR)/src/.*\.cpp$$" 2>/dev/null | grep -E "warning:|error:" ; test $$? -eq 1

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
