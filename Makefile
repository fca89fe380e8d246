# Orrindel — the commands a newcomer needs. Each target installs what is missing first.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

.PHONY: all deps configure build run install package test test-asan bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/app/orrindel

# The executable, its desktop entry, icon and metadata under PREFIX, staged
# under DESTDIR when that is given.
install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orrindel
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# A Debian package of that install tree, written to the build folder.
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orrindel
	@cd $(BUILD_DIR) && cpack

# Tests start their own peers (sshd, telnetd, a private D-Bus); stdin is closed
# so that nothing reads the terminal.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) < /dev/null

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRINDEL_SANITIZE=ON -DORRINDEL_BUILD_APP=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) < /dev/null

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench

# libFuzzer targets (clang, ASan, UBSan) for every reader of peer or file
# bytes, each run for FUZZ_SECONDS from its seeds (fuzz/seeds, and key seeds
# ssh-keygen makes into the build folder); found inputs stay in the build
# folder.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_TARGETS := decode_envelope payload_reader sftp_response sftp_channel socks5_negotiator telnet_filter \
                key_text key_container certificate
fuzz: deps
	@cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@rm -rf $(FUZZ_DIR)/seeds && bash fuzz/key-seeds.sh $(FUZZ_DIR)/seeds
	@for t in $(FUZZ_TARGETS); do \
	  seeds=; for d in fuzz/seeds/$$t $(FUZZ_DIR)/seeds/$$t; do [ -d $$d ] && seeds="$$seeds $$d"; done; \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t && \
	  $(FUZZ_DIR)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/$$t- \
	    $(FUZZ_DIR)/corpus/$$t $$seeds || exit 1; \
	done

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR)
