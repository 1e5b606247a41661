# libFuzzer targets (fuzz/), built with clang and the sanitizers in their own folder.
# `make fuzz` runs each for FUZZ_SECONDS; `make fuzz-smoke` briefly, for CI.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_TARGETS ?= cli_args decimal amounts csv text_decoder batch legacy_import config bank_statement

.PHONY: fuzz fuzz-smoke fuzz-build

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDRINO_BUILD_TESTS=OFF -DLEDRINO_BUILD_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) --target fuzzers -j $(JOBS)

fuzz: fuzz-build
	@bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz-smoke: fuzz-build
	@bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)
