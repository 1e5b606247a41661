# Thin wrapper around CMake/CTest. `make run` and `make test` do every set-up step.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= $(HOME)/.local

.PHONY: all deps configure build run test clean install

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/ledrino $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The program, its desktop module, launcher and icon, for the current user by default.
# The launcher starts it as ledrino-app, the name under which an argument added
# by the desktop opens the application instead of the usage text.
install: build
	install -Dm755 $(BUILD_DIR)/ledrino $(DESTDIR)$(PREFIX)/bin/ledrino
	install -Dm644 $(BUILD_DIR)/ledrino_desktop.so $(DESTDIR)$(PREFIX)/lib/ledrino/ledrino_desktop.so
	ln -sf ledrino $(DESTDIR)$(PREFIX)/bin/ledrino-app
	install -d $(DESTDIR)$(PREFIX)/share/applications
	sed 's|^Exec=.*|Exec=$(PREFIX)/bin/ledrino-app|' data/ledrino.desktop > $(DESTDIR)$(PREFIX)/share/applications/ledrino.desktop
	chmod 644 $(DESTDIR)$(PREFIX)/share/applications/ledrino.desktop
	install -Dm644 data/ledrino.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/ledrino.svg

clean:
	rm -rf $(BUILD_DIR)

# Benchmarks, fuzzing and sanitizer builds each keep their targets in mk/.
include $(wildcard mk/*.mk)
