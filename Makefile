# The two commands of the README, and the steps they share.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup web native build run test test-native test-web platform clean install uninstall

setup:
	tools/setup.sh

web: setup
	cd web && npm run build

native: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The native build embeds dist/, so the web side is built first.
build: web
	$(MAKE) native

# Installs for the current user: the program folder in $(PREFIX)/lib/tarvo-kelmot, a launcher in
# $(PREFIX)/bin, the desktop entry and the icons in $(PREFIX)/share (tools/instalar).
PREFIX ?= $(HOME)/.local

install: build
	tools/instalar $(BUILD_DIR) $(PREFIX)

uninstall:
	tools/instalar --quitar $(PREFIX)

run: build
	WEBKIT_DISABLE_DMABUF_RENDERER=1 $(BUILD_DIR)/tarvo-editor

# The hosted platform on this machine: private PostgreSQL, migrations, demo account, service.
platform: setup
	cd platform/server && node --import tsx src/lanzar.ts

test: build
	tools/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) dist
