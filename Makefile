# The two entry points of the project. Both install what they need first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run bench package clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVEL_WERROR=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD_DIR)/src/korvel

bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target korvel_bench
	$(BUILD_DIR)/bench/korvel_bench
	$(BUILD_DIR)/bench/bench_bridge_stall

# The Debian package, written to $(BUILD_DIR)/korvel_<version>_<architecture>.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
