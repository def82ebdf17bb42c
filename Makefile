# The two entry points of the project. Both install what they need first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run bench package sanitize fuzz clean

# The build's settings, for every target: `make package KORVEL_PLATFORM_BASE_URL=https://...`
# (and KORVEL_APP_SIGNATURE_SUFFIX, ten letters, digits, '-' or '_'). A setting given goes into
# the build folder's CMake cache; one not given is taken out of it, so the project's default
# applies again and no value is left over from an earlier run.
KORVEL_SETTING_NAMES := KORVEL_PLATFORM_BASE_URL KORVEL_APP_SIGNATURE_SUFFIX
KORVEL_SETTINGS = $(foreach name,$(KORVEL_SETTING_NAMES),$(if $($(name)),'-D$(name)=$($(name))',-U$(name)))

# What each entry point installs and builds (scripts/install-deps.sh names the groups): building
# and running need only the build group and no test; the tests, the sanitizers and the benchmark
# add their tools. A target's choice holds for the targets it runs first.
DEPS = build test
TESTING = ON
package run: DEPS = build
package run: TESTING = OFF
sanitize fuzz: DEPS = build test sanitize

deps:
	./scripts/install-deps.sh $(DEPS)

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVEL_WERROR=ON \
		-DBUILD_TESTING=$(TESTING) $(KORVEL_SETTINGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD_DIR)/src/korvel

# SOAK_MINUTES sets the memory soak's length (ten minutes unless given); BENCH_SECTIONS, when
# given, runs only those sections of the benchmark (for example "in-use soak").
SOAK_MINUTES ?= 10
# TRIPS sets how many trips into the platform and back the trips section takes in a row.
TRIPS ?= 20
BENCH_SECTIONS ?=

bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target korvel_bench
	$(BUILD_DIR)/bench/korvel_bench --soak-minutes=$(SOAK_MINUTES) --trips=$(TRIPS) $(BENCH_SECTIONS)
	$(BUILD_DIR)/bench/bench_bridge_stall

# The Debian package, written to $(BUILD_DIR)/korvel_<version>_<architecture>.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# First the fuzzing harnesses (`make fuzz`, below). Then address and undefined-behaviour
# sanitizers over the unit and end-to-end tests, then the thread sanitizer over the unit tests
# that run code on several threads; each in a build folder of its own. The randomized runs of page messages go through both: random_commands_test (the commands
# on their worker pool) in each, random_messages_e2e_test (the whole bridge, built-ins included)
# in the first. Not part of `make test`: the two builds and the slower runs cost more than CI
# allows.
SANITIZE_BUILD_DIR ?= build-asan
THREAD_SANITIZE_BUILD_DIR ?= build-tsan
THREADED_TESTS := command_dispatcher_test ordered_command_dispatcher_test heartbeat_test \
	time_data_commands_test asset_server_test window_event_handler_test close_signals_test setup_step_test \
	random_commands_test
SANITIZER_SUPPRESSIONS := $(CURDIR)/tests/sanitizers
# Random days of the page's tracker: `make test` runs 2,000 of them with the page's tests.
PROPERTY_DAYS ?= 20000
# Forks the threaded test process and runs the program in the child without exec: the child can
# block for ever on the sanitizer allocator's lock that another thread held at the fork.
NOT_UNDER_ADDRESS_SANITIZER := ^PromptExitTest\.
# NO_AT_BRIDGE: GTK's accessibility bridge keeps strings it never frees, reached only through
# frames the fast unwinder cannot walk; these runs do without it.
SANITIZER_ENV := \
	NO_AT_BRIDGE=1 \
	ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	LSAN_OPTIONS=suppressions=$(SANITIZER_SUPPRESSIONS)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	TSAN_OPTIONS=suppressions=$(SANITIZER_SUPPRESSIONS)/tsan.supp:halt_on_error=1:second_deadlock_stack=1

sanitize: deps fuzz
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVEL_WERROR=ON \
		"-DKORVEL_SANITIZE=address;undefined" $(KORVEL_SETTINGS)
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD_DIR) --output-on-failure -j $(JOBS) \
		--exclude-regex '^(page|package)\.|$(NOT_UNDER_ADDRESS_SANITIZER)'
	cd ui && KORVEL_PROPERTY_DAYS=$(PROPERTY_DAYS) npx vitest run src/hooks/use-time-tracker.property.test.ts
	cmake -S . -B $(THREAD_SANITIZE_BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVEL_WERROR=ON \
		-DKORVEL_SANITIZE=thread $(KORVEL_SETTINGS)
	cmake --build $(THREAD_SANITIZE_BUILD_DIR) -j $(JOBS) --target $(THREADED_TESTS)
	for test in $(THREADED_TESTS); do \
		$(SANITIZER_ENV) $(THREAD_SANITIZE_BUILD_DIR)/tests/$$test || exit 1; \
	done

# Coverage-guided fuzzing of the readers of outside input (fuzz/), the first step of
# `make sanitize`: clang's libFuzzer runs each harness for FUZZ_SECONDS under AddressSanitizer
# and UBSan, starting from its committed seeds. Any finding (a crash, a broken invariant, a leak,
# undefined behaviour, an input slower than FUZZ_INPUT_SECONDS) fails the run; the input is kept
# in $(FUZZ_BUILD_DIR)/findings/<harness>/. Inputs that reach new code collect in
# $(FUZZ_BUILD_DIR)/corpus/<harness>/, never in the committed seeds.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_INPUT_SECONDS ?= 10
FUZZ_HARNESSES := record_file record_argument command_call failure_page proxy_answer proxy_variable \
	device_sources
FUZZ_ENV := \
	ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVEL_WERROR=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVEL_BUILD_PAGE=OFF \
		"-DKORVEL_SANITIZE=address;undefined" -DKORVEL_FUZZ=ON $(KORVEL_SETTINGS)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target korvel_fuzzers
	for harness in $(FUZZ_HARNESSES); do \
		case $$harness in failure_page|proxy_answer|proxy_variable) dictionary=address;; *) dictionary=json;; esac; \
		mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$harness $(FUZZ_BUILD_DIR)/findings/$$harness && \
		echo "Fuzzing $$harness for $(FUZZ_SECONDS) s" && \
		$(FUZZ_ENV) $(FUZZ_BUILD_DIR)/fuzz/$${harness}_fuzzer -max_total_time=$(FUZZ_SECONDS) \
			-timeout=$(FUZZ_INPUT_SECONDS) -print_final_stats=1 -dict=fuzz/$$dictionary.dict \
			-artifact_prefix=$(FUZZ_BUILD_DIR)/findings/$$harness/ \
			$(FUZZ_BUILD_DIR)/corpus/$$harness fuzz/corpus/$$harness || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR)
