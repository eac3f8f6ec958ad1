# Drives CMake; all build logic lives in CMakeLists.txt.
#   make          build (RelWithDebInfo) into build/
#   make test     install missing packages, build, run every test
#   make asan     the same with address and undefined sanitizers, in build-asan/
#   make fuzz     build the libFuzzer targets with clang into build-fuzz/ and run each
#                 for FUZZ_SECONDS (default 60); file-format targets take inputs up
#                 to 1 MB (the native document reader 4 MB) and the seeds scripts/fuzz-seeds writes; each target's
#                 output goes to build-fuzz/logs/, a failing one's tail to the terminal
#   make bench    build and run the benchmarks
#   make format   clang-format every C++ file
#   make run      run the word processor: on the display when there is one, else it
#                 prints a sample document headless to build/run/sample.pdf and turns
#                 page 1 into build/run/sample-1.png
#   make run-pagekeep  run the web-offline server headless in driver mode (Ctrl-C stops it)

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# Targets that read whole files: fuzzed with inputs up to 1 MB from the start
# (no gradual length growth) and seeded with real files (scripts/fuzz-seeds).
FUZZ_FILE_FORMATS = registry_hive_fuzz ftq_control_fuzz spell_userdict_fuzz spell_phon_fuzz \
  spell_corelex_fuzz spell_lexicon_fuzz spell_hyphen_fuzz spell_thesaurus_fuzz spell_textenv_fuzz \
  ftq_dft_fuzz tag_file_fuzz tiffx_export_fuzz webtool_reply_reader_fuzz \
  imaging_bmp_fuzz imaging_gif_fuzz imaging_tiff_fuzz imaging_png_fuzz imaging_jpeg_fuzz \
  native_doc_fuzz rtf_reader_fuzz ftq_coll_open_fuzz ftq_part_tables_fuzz kvapi_view_cache_fuzz
FUZZ_FILE_MAX_LEN = 1048576
# File-format targets whose real files run longer: inputs up to 4 MB.
FUZZ_LONG_FILE_FORMATS = native_doc_fuzz
FUZZ_LONG_FILE_MAX_LEN = 4194304
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 900

.PHONY: all build test asan fuzz bench format deps clean run run-pagekeep

all: build

deps:
	scripts/install-deps

# The packages come first, whichever command a fresh machine starts with.
build/build.ninja: | deps
	cmake -S . -B build -G Ninja $(CMAKE_FLAGS)

build: build/build.ninja
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build -G Ninja $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	cd build && $(CTEST)

asan: deps
	cmake -S . -B build-asan -G Ninja -DKRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKRO_FUZZ=ON -DKRO_BENCH=OFF \
	  -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)
	scripts/fuzz-seeds build-fuzz build-fuzz/seeds
	@# Corpus folders are named absolutely: some fixtures change the working folder.
	@for f in build-fuzz/fuzz/*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p build-fuzz/corpus/$$name; \
	  case " $(FUZZ_FILE_FORMATS) " in *" $$name "*) max="-max_len=$(FUZZ_FILE_MAX_LEN) -len_control=0";; *) max="";; esac; \
	  case " $(FUZZ_LONG_FILE_FORMATS) " in *" $$name "*) max="-max_len=$(FUZZ_LONG_FILE_MAX_LEN) -len_control=0";; esac; \
	  log=build-fuzz/logs/$$name.log; mkdir -p build-fuzz/logs; \
	  mkdir -p build-fuzz/artifacts; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(CURDIR)/build-fuzz/artifacts/ \
	    $$max $(CURDIR)/build-fuzz/corpus/$$name \
	    $$( [ -d fuzz/corpus/$$name ] && echo $(CURDIR)/fuzz/corpus/$$name ) \
	    $$( [ -d build-fuzz/seeds/$$name ] && echo $(CURDIR)/build-fuzz/seeds/$$name ) >$$log 2>&1 \
	    || { echo "== $$name FAILED ($$log):"; tail -60 $$log; exit 1; }; \
	  echo "== $$name: $$(sed -n 's/^stat::number_of_executed_units: *//p' $$log) runs in $(FUZZ_SECONDS) s"; \
	done

bench: deps build
	scripts/install-deps scripts/deps/bench/*.txt
	@for b in build/bench/*; do [ -x "$$b" ] && { echo "== $$b"; $$b || exit 1; }; done; true

run: deps build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then build/bin/scrivane; \
	else scripts/run-scrivane --print build/bin/scrivane build/run; fi

run-pagekeep: deps build
	PAGEKEEP_LOG=1 KRO_UI_HEADLESS=1 build/bin/pagekeep /s

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz
