.PHONY: bench

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEDRINO_BUILD_TESTS=OFF -DLEDRINO_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench
