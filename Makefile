# Orrindel — the commands a newcomer needs. Each target installs what is missing first.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build run test test-asan bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/app/orrindel

# Tests start their own peers (sshd, telnetd, a private D-Bus); stdin is closed
# so that nothing reads the terminal.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) < /dev/null

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRINDEL_SANITIZE=ON -DORRINDEL_BUILD_APP=OFF >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) < /dev/null

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR)
