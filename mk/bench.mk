.PHONY: bench

# `make bench` times every scenario on generated books of 10 000 and 100 000
# lines (and 1 000 000 with LARGE=1 or BENCH_LARGE=1) and prints one table;
# BENCH_ARGS passes more options to bench/run.py (--runs N, --markdown FILE…).
BENCH_DIR ?= build-bench
BENCH_ARGS ?=
ifneq ($(filter-out 0,$(LARGE)$(BENCH_LARGE)),)
BENCH_ARGS += --large
endif

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEDRINO_BUILD_TESTS=OFF -DLEDRINO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target ledrino bench_generate_book bench_ledger bench_verify_chain bench_post bench_reports bench_batch_import bench_reopen bench_invoices bench_tiers bench_till bench_assets bench_payroll bench_activity
	python3 bench/run.py --build $(BENCH_DIR) $(BENCH_ARGS)
