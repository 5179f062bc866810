# The two commands of the README, and the steps they share.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup web configure native build run test test-native test-web platform clean install uninstall

setup:
	tools/setup.sh

# The web build runs only when a file it reads changed since dist/ was written.
WEB_INPUTS := $(shell find web/src web/build-tools icons -type f 2>/dev/null) \
  $(wildcard web/index.html web/package.json web/package-lock.json web/tsconfig.json web/vite.config.ts)

web: setup dist/index.html

dist/index.html: $(WEB_INPUTS)
	cd web && npm run build
	@touch $@

# CMake configures once; afterwards its own build re-runs it when a CMakeLists changed. Ninja,
# because its check of an unchanged tree takes a fraction of a second where the Makefiles'
# walk over every target took seconds. A build folder made with another generator (the
# Makefiles of older checkouts) is configured afresh and its objects rebuilt once.
GENERATOR := Ninja

configure: setup
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ] && \
	    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=$(GENERATOR)' $(BUILD_DIR)/CMakeCache.txt; then \
	  echo "$(BUILD_DIR) se hizo con otro generador: se configura de nuevo con $(GENERATOR)"; \
	  rm -rf $(BUILD_DIR)/CMakeCache.txt $(BUILD_DIR)/CMakeFiles; \
	fi
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || \
	  cmake -G $(GENERATOR) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

native: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The native build embeds dist/, so the web side is built first.
build: web
	$(MAKE) native

# Installs for the current user: the program folder in $(PREFIX)/lib/tarvo-kelmot, a launcher in
# $(PREFIX)/bin, the desktop entry and the icons in $(PREFIX)/share (tools/instalar). PREFIX
# reaches the script as the exact text given (spaces, quotes, &, |, $ …): single-quoted for the
# shell and never expanded again by make.
ifeq ($(origin PREFIX),undefined)
PREFIX_SH := '$(subst ','\'',$(HOME))/.local'
else
PREFIX_SH := '$(subst ','\'',$(value PREFIX))'
endif

install: web configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarvo-editor
	tools/instalar '$(subst ','\'',$(BUILD_DIR))' $(PREFIX_SH)

uninstall:
	tools/instalar --quitar $(PREFIX_SH)

# Only what the app itself is made of is brought up to date (not the tests and benches).
run: web configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarvo-editor
	WEBKIT_DISABLE_DMABUF_RENDERER=1 $(BUILD_DIR)/tarvo-editor

# The hosted platform on this machine: private PostgreSQL, migrations, demo account, service.
platform: setup
	cd platform/server && node --import tsx src/lanzar.ts

test: build
	tools/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) dist
