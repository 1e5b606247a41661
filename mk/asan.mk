# `make test-asan`: the whole project and its tests built with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer in build-asan, then the whole
# suite run. -O1 keeps the run bearable; assertions stay on (no NDEBUG).
#
# Every process of the run (the test programs, the ledrino and lock_driver
# children they start, which inherit the environment, and the test listing run
# during the build) exits with 86, a status no command of ours uses, on any
# finding. Address and leak reports go to build-asan/sanitizer-logs/ rather
# than to a stderr that a test may capture and never show; the target fails if
# any was written, even by a child whose status a test ignored, and prints
# them. (GCC's combined runtime writes undefined-behaviour reports to stderr
# whatever log_path says: those show in the test's output, or as status 86.)
# Leaks inside third-party libraries are listed in tests/sanitizers/lsan.supp.
.PHONY: test-asan

ASAN_BUILD_DIR ?= build-asan
ASAN_LOG_DIR = $(CURDIR)/$(ASAN_BUILD_DIR)/sanitizer-logs
ASAN_ENV = \
  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:exitcode=86:log_path=$(ASAN_LOG_DIR)/asan \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$(ASAN_LOG_DIR)/ubsan \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0:exitcode=86:log_path=$(ASAN_LOG_DIR)/lsan

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=undefined" \
	  -DLEDRINO_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@rm -rf $(ASAN_LOG_DIR) && mkdir -p $(ASAN_LOG_DIR)
	@$(ASAN_ENV) cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j $(JOBS); status=$$?; \
	  if [ -n "$$(ls -A $(ASAN_LOG_DIR))" ]; then \
	    for f in $(ASAN_LOG_DIR)/*; do echo "==== $$f"; cat "$$f"; done; \
	    echo "Sanitizer reports above (kept in $(ASAN_LOG_DIR))." >&2; exit 1; \
	  fi; exit $$status
