# Orrindel — the commands a newcomer needs. Each target installs what is missing first.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build run test test-asan bench fuzz clean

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

# libFuzzer targets for the exchange-file readers (clang, ASan, UBSan), each
# run for FUZZ_SECONDS from its seeds; found inputs stay in the build folder.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 20
fuzz: deps
	@cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@for t in decode_envelope payload_reader; do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t && \
	  $(FUZZ_DIR)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_DIR)/corpus/$$t fuzz/seeds/$$t || exit 1; \
	done

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR)
