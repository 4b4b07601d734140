# The two entry points: `make play` builds and starts the game, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup setup-checks configure build play test bench install clean format format-check lint sanitize fuzz \
  web web-serve web-test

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

# The whole suite again under AddressSanitizer (leaks on) and UndefinedBehaviorSanitizer, every report
# fatal, in a tree of its own without benchmarks. Leaks of third-party libraries: tests/lsan.supp.
# Built by clang, so the main tree (GCC) and this one between them keep both compilers' warnings in
# view; WERROR=ON makes them errors here, as CI does.
WERROR ?= OFF
SANITIZE_BUILD ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
# -O1 and line tables only: half the compile time of -O2 -g, and reports still name file and line.
SANITIZE_FLAGS = -O1 -g1 -DNDEBUG
sanitize:
	@bash tools/setup.sh sanitize
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYFALL_SANITIZE=address,undefined \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKEYFALL_WERROR=$(WERROR) \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZE_FLAGS)" > /dev/null
	@$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest -j $(JOBS) --output-on-failure --timeout 600

# Each libFuzzer harness of tests/fuzz for FUZZ_SECONDS over its seeds, in a clang tree of its own;
# new inputs go to $(FUZZ_BUILD)/corpus/NAME, a failing one to $(FUZZ_BUILD)/NAME-crash-*. Not run by CI.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS ?= script settings value_codec date_reply notes store_pair
# The harnesses that write files (settings, store pair) run 20 times faster on a RAM disk.
FUZZ_TMP ?= $(if $(wildcard /dev/shm/.),/dev/shm,/tmp)
fuzz:
	@bash tools/setup.sh sanitize
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKEYFALL_FUZZ=ON -DKEYFALL_SANITIZE=address,undefined > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@failed=""; for f in $(FUZZERS); do \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; mkdir -p $(FUZZ_BUILD)/corpus/$$f; \
	  $(SANITIZE_ENV) TMPDIR=$(FUZZ_TMP) $(FUZZ_BUILD)/tests/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/$$f- $(FUZZ_BUILD)/corpus/$$f tests/fuzz/corpus/$$f || failed="$$failed $$f"; \
	done; test -z "$$failed" || { echo "fuzz: failed:$$failed"; exit 1; }

bench: build
	@for b in $(BUILD)/bench/bench_*; do $$b --benchmark_min_time=0.2; done

# Static checks of our own code: each must print nothing. Then the layering: the game's layers include no
# library header, no file of the game but the shell's own includes Main.h (they see Shell.h), and only the
# player layer groups store writes or sets player variables (the rest call its operations), and each folder of
# the game includes only the folders below it (tools/check-includes.sh has the table).
lint: setup-checks configure
	@cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
	@cppcheck --enable=warning,performance,portability --std=c++20 --quiet --inline-suppr -I src \
	  --suppress=missingIncludeSystem -j $(JOBS) --error-exitcode=1 src bench
	@run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet "$(CURDIR)/src/.*\.cpp$$" 2>/dev/null | grep -E "warning:|error:" ; test $$? -eq 1
	@! grep -rnE '#include [<"](SDL|fluidsynth|curl/|sqlite3|cairo|pango|librsvg|libxml|turbojpeg)' \
	  src/keyfall src/lumen src/native
	@! grep -rn '"keyfall/main/Main.h"' src/keyfall | grep -v '^src/keyfall/main/Main\.'
	@! grep -rnE 'Memory::Batch|setSharedVariable' src/keyfall | grep -v '^src/keyfall/player/'
	@bash tools/check-includes.sh

# The game built to WebAssembly (docs/web.md): the C libraries from Debian's source packages first (built
# once per version, in $(WEB_BUILD)/deps), then the game with emscripten (WERROR=ON: warnings are errors,
# as in CI); the page in $(WEB_BUILD)/site.
WEB_BUILD ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch \
  PKG_CONFIG_LIBDIR=$(CURDIR)/$(WEB_BUILD)/deps/prefix/lib/pkgconfig
# The page's fonts, cut to the characters of Western European text (the game's own texts and the
# catalogue use no others): a tenth of their size.
WEB_FONTS = $(addprefix /usr/share/fonts/truetype/lato/Lato-,Regular.ttf Bold.ttf) \
  $(addprefix /usr/share/fonts/truetype/comfortaa/Comfortaa-,Regular.ttf Bold.ttf)
WEB_FONT_CHARACTERS = U+0020-007E,U+00A0-00FF,U+0152-0153,U+0160-0161,U+0178,U+017D-017E,U+2010-2027,U+2030-203A,U+20AC,U+2122
web:
	@bash tools/setup.sh web
	@JOBS=$(JOBS) bash tools/web-libs.sh $(WEB_BUILD)/deps
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target keyfall-soundfont-subset
	@$(WEB_ENV) emcmake cmake -S src/web -B $(WEB_BUILD)/cmake -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKEYFALL_WEB_PREFIX=$(CURDIR)/$(WEB_BUILD)/deps/prefix -DKEYFALL_WERROR=$(WERROR) \
	  -DKEYFALL_WEB_SOUNDFONT=$(CURDIR)/$(BUILD)/web-sound/keyfall-web.sf2 > /dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD)/cmake -j $(JOBS) --target keyfall
	@mkdir -p $(WEB_BUILD)/site/fonts
	@cp web/index.html web/keyfall-worklet.js $(addprefix $(WEB_BUILD)/cmake/keyfall.,js wasm worker.js data) \
	  $(WEB_BUILD)/site/
	@for font in $(WEB_FONTS); do \
	  pyftsubset $$font --unicodes="$(WEB_FONT_CHARACTERS)" --layout-features='*' \
	    --output-file=$(WEB_BUILD)/site/fonts/$$(basename $$font) 2> /dev/null; \
	done
	@mkdir -p $(WEB_BUILD)/site/icons
	@cp web/manifest.webmanifest $(WEB_BUILD)/site/
	@cp assets/icon.svg $(WEB_BUILD)/site/icons/keyfall.svg
	@for size in 192 512; do \
	  rsvg-convert --width $$size --height $$size --output $(WEB_BUILD)/site/icons/keyfall-$$size.png assets/icon.svg; \
	done
	@bash tools/web-sw.sh $(WEB_BUILD)/site
	@bash tools/web-size.sh $(WEB_BUILD)/site

# The page in Debian's Chromium (tests/web, playwright-core from npm at the lockfile's version), beside
# the desktop program's headless runs: needs `make web` and `make build`.
web-test: web build
	@bash tools/setup.sh web-test
	@$(WEB_ENV) cmake --build $(WEB_BUILD)/cmake --target web_compat_test > /dev/null
	@node --no-experimental-fetch $(WEB_BUILD)/cmake/web_compat_test.js
	@cd tests/web && npm ci --no-audit --no-fund --silent && node --test

# The web build on http://localhost:$(WEB_PORT)/, with the cross-origin isolation its threads need.
WEB_PORT ?= 8080
web-serve: web
	@python3 tools/web-serve.py $(WEB_BUILD)/site --port $(WEB_PORT)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# Every source file as clang-format leaves it: prints the differences and fails otherwise.
format-check: setup-checks
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
