# The two entry points: `make play` builds and starts the game, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup setup-checks configure build play test bench install clean format format-check lint

setup:
	@bash tools/setup.sh

# The static checkers, installed for lint and format-check only: the test command needs none of them.
setup-checks:
	@bash tools/setup.sh checks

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

# Static checks of our own code: each must print nothing. Then the layering: the game's layers include no
# library header, and no file of the game but the shell's own includes Main.h (they see Shell.h).
lint: setup-checks configure
	@cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
	@cppcheck --enable=warning,performance,portability --std=c++20 --quiet --inline-suppr -I src \
	  --suppress=missingIncludeSystem -j $(JOBS) --error-exitcode=1 src bench
	@run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet "$(CURDIR)/src/.*\.cpp$$" 2>/dev/null | grep -E "warning:|error:" ; test $$? -eq 1
	@! grep -rnE '#include [<"](SDL|fluidsynth|curl/|sqlite3|cairo|pango|librsvg|libxml|turbojpeg)' \
	  src/keyfall src/lumen src/native
	@! grep -rn '"keyfall/shell/Main.h"' src/keyfall | grep -v '^src/keyfall/shell/Main\.'

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# Every source file as clang-format leaves it: prints the differences and fails otherwise.
format-check: setup-checks
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
