# make test: every test, installing what is missing. make demo: the main job.
# make install: the package, with its vignette, in your R library.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RLIB := $(CURDIR)/build/rlib
# Each target installs what it needs. The package itself needs R, its
# compiler toolchain (r-base-dev) and generics (make demo, make r-install);
# knitr, rmarkdown and pandoc build the vignette, whose real spectra come
# from pls and MALDIquant (make install).
R_RUNTIME_PACKAGES := r-base-core r-base-dev r-cran-generics
VIGNETTE_PACKAGES := r-cran-knitr r-cran-rmarkdown pandoc r-cran-pls r-cran-maldiquant
# The test toolchain (make deps, for the stages of make test):
# r-recommended brings codetools, which R CMD check uses; commonmark and xml2
# let it read NEWS.md, and qpdf checks the size of the vignette; the tests
# compare the constrained coordinates with quadprog's QP solution, run a
# cluster plan of future workers, and smooth zoo and xts series on their index.
R_PACKAGES := $(R_RUNTIME_PACKAGES) $(VIGNETTE_PACKAGES) r-recommended r-cran-testthat \
  r-cran-commonmark r-cran-xml2 qpdf r-cran-quadprog r-cran-future r-cran-future.apply \
  r-cran-zoo r-cran-xts
# devscripts brings checkbashisms, which R CMD check needs for configure; the
# MinGW-w64 cross compiler builds the Windows DLL in make windows; tmux runs
# the interactive session of make interactive.
BUILD_PACKAGES := g++ cmake make libgtest-dev tidy devscripts clang valgrind \
  g++-mingw-w64-x86-64-posix tmux
BENCH_PACKAGES := libbenchmark-dev r-cran-kernsmooth r-cran-matrix
VERTEX_BENCH_PACKAGES := r-cran-clue r-cran-quadprog r-cran-pls
SITE_PACKAGES := r-cran-pkgdown chromium nodejs
# R CMD check without network lookups.
CHECK_ENV := _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false \
  _R_CHECK_SYSTEM_CLOCK_=false R_LIBS_USER=$(RLIB)

R_TEST_EXPR := testthat::test_dir("testthat", package = "quarnel", \
  load_package = "installed", stop_on_failure = TRUE)

# The stages of make test, in order. A new stage is a target added here.
TEST_STAGES := cpp-test asan-test tsan crossbuild fuzz-smoke r-test interactive exports windows \
  valgrind check site-test

.PHONY: all deps runtime-deps vignette-deps install cpp cpp-test asan-test tsan valgrind bench fuzz fuzz-smoke crossbuild r-install \
  r-test interactive exports windows check test demo format clean bench-vertex bench-baseline \
  bench-baseline-quick \
  bench-long-work

all: cpp r-install

runtime-deps:
	@sh tools/install-deps.sh $(R_RUNTIME_PACKAGES)

vignette-deps:
	@sh tools/install-deps.sh $(R_RUNTIME_PACKAGES) $(VIGNETTE_PACKAGES)

# The sanitizer and fuzzer runtimes of the installed clang, when it lacks
# them, come in a Debian package named after its major version.
deps:
	@sh tools/install-deps.sh $(BUILD_PACKAGES) $(R_PACKAGES)
	@[ -f "$$(clang -print-file-name=libclang_rt.fuzzer-$$(uname -m).a)" ] || \
	  sh tools/install-deps.sh libclang-rt-$$(clang -dumpversion | cut -d. -f1)-dev

cpp: deps
	cmake -S . -B build/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build/cpp -j $(JOBS)

cpp-test: cpp
	cd build/cpp && ctest --output-on-failure -j $(JOBS)

asan-test: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

# The concurrency test under ThreadSanitizer.
tsan: deps
	sh tests/concurrency/tsan.sh

# The version that bench/before_after.sh measures this one against: the last
# commit before the speed-ups (make bench BENCH_BASE=<commit> for another).
BENCH_BASE ?= 3fcd9d0

# Benchmarks (not part of make test): the C++ suite at -O2, then the R
# functions against the tools users pick instead; the table and plots go to
# bench/results/.
bench: deps
	@sh tools/install-deps.sh $(BENCH_PACKAGES)
	mkdir -p build/bench bench/results
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS) --target bench_quarnel
	build/bench/bench_quarnel --benchmark_format=csv --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true > build/bench/cpp.csv
	$(MAKE) r-install
	R_LIBS=$(RLIB) Rscript bench/peers.R build/bench
	sh bench/before_after.sh $(BENCH_BASE) > build/bench/before_after.txt
	R_LIBS=$(RLIB) Rscript bench/report.R build/bench bench/results

# The vertex-recovery benchmark (not part of make test): sfit() at its
# defaults against VCA, SPA and N-FINDR on Dirichlet mixtures, about 7
# minutes on 6 cores; the table and the picture go to bench/results/.
bench-vertex: r-install
	@sh tools/install-deps.sh $(VERTEX_BENCH_PACKAGES)
	mkdir -p build/bench
	R_LIBS=$(RLIB) Rscript bench/vertex/run.R full report build/bench/vertex.csv 6
	R_LIBS=$(RLIB) Rscript bench/vertex/report.R build/bench/vertex.csv bench/results

# The baseline benchmark (not part of make test): loexp's default call and
# loexp tuned over its bandwidth against eight peers written from their
# papers on synthetic spectra with known baselines, the default call's time
# against one arPLS fit at n = 1e5 and 1e6, and real spectra (pls gasoline,
# MALDIquant fiedler2009subset, R's time series, an AM carrier);
# bench/results/baseline.md, baseline_synthetic.png and baseline_real.png.
# The full run takes about 20 minutes with 8 processes; bench-baseline-quick
# about a minute (too few spectra for conclusions). BASELINE_CORES sets the
# processes; BASELINE_SPECTRA the spectra per cell, e.g. 1e3:10,1e4:4,1e5:1.
# Rscript bench/baseline/check_peers.R checks the peers on known cases.
BASELINE_CORES ?= 8
BASELINE_BENCH_PACKAGES := r-cran-matrix r-cran-pls r-cran-maldiquant
bench-baseline: r-install
	@sh tools/install-deps.sh $(BASELINE_BENCH_PACKAGES)
	R_LIBS=$(RLIB) Rscript bench/baseline/run.R --cores=$(BASELINE_CORES) \
	  $(if $(BASELINE_SPECTRA),--spectra=$(BASELINE_SPECTRA))

bench-baseline-quick: r-install
	@sh tools/install-deps.sh $(BASELINE_BENCH_PACKAGES)
	R_LIBS=$(RLIB) Rscript bench/baseline/run.R --quick --cores=$(BASELINE_CORES) \
	  --out=build/bench-baseline-quick --results=build/bench-baseline-quick/results

# Interrupt latency, and loexp() over 1000 series of 1e4 samples on 2, 4 and
# 8 workers of a cluster plan against as many forked processes (not part of
# make test; a few minutes): bench/results/long_work.md.
bench-long-work: deps r-install
	mkdir -p bench/results
	R_LIBS=$(RLIB) Rscript bench/long_work.R bench/results/long_work.md

# The fuzz harness on each row of its table of entry points for FUZZ_SECONDS
# each (make fuzz), or for a few seconds each in make test so that they stay
# alive.
FUZZ_SECONDS ?= 60
fuzz: deps
	sh tests/fuzz/run.sh $(FUZZ_SECONDS)

fuzz-smoke: deps
	sh tests/fuzz/run.sh 3

# The same results, bit for bit, from -O0 to -O3 -march=native, g++ and clang.
crossbuild: deps
	sh tests/crossbuild/run.sh

# Installed again only when a file of the package, or a directory (a file
# added or removed), is newer than the library.
PACKAGE_FILES := $(shell find DESCRIPTION NAMESPACE configure configure.win cleanup R src include \
  tools man inst -type d -o -type f ! -name '*.o' ! -name '*.so' ! -name '*.dll' \
  ! -name 'Makevars' ! -name 'Makevars.win' ! -name '*-win.def' 2>/dev/null)
r-install: runtime-deps $(RLIB)/quarnel/libs/quarnel.so

$(RLIB)/quarnel/libs/quarnel.so: $(PACKAGE_FILES) | runtime-deps
	mkdir -p $(RLIB)
	R CMD INSTALL --no-multiarch --preclean --clean -l $(RLIB) . >build/r-install.log 2>&1 || \
	  { cat build/r-install.log; exit 1; }
	touch $@

r-test: deps r-install
	cd tests && R_LIBS=$(RLIB) Rscript -e '$(R_TEST_EXPR)'

# An interactive R session in tmux: the progress bar of a long call, Ctrl-C,
# and the session computing afterwards.
interactive: deps r-install
	sh tests/interactive/tmux.sh $(RLIB)

# Only R_init_quarnel and the entry points of include/quarnel.h exported.
exports: r-install cpp
	sh tests/build/exports.sh $(RLIB) build/cpp

# The Windows build files name every source and flag of the Unix build, and
# the MinGW-w64 cross compiler builds the DLL from them.
windows: deps
	sh tests/build/windows.sh

# The R tests with R itself under valgrind: any invalid read or write, or a
# definite leak, fails the run.
VALGRIND := valgrind -q --error-exitcode=42 --leak-check=full --errors-for-leak-kinds=definite \
  --show-leak-kinds=definite
valgrind: deps r-install
	cd tests && R_LIBS=$(RLIB) R -d "$(VALGRIND)" --vanilla --slave -e '$(R_TEST_EXPR)' \
	  >../build/valgrind.log 2>&1; status=$$?; tail -n 5 ../build/valgrind.log; \
	  if [ $$status -ne 0 ]; then grep -E '^==[0-9]+==' ../build/valgrind.log | head -n 40; \
	    echo "valgrind: 0 passed, 1 failed"; exit 1; fi; echo "valgrind: 1 passed, 0 failed"

check: deps
	rm -rf build/check && mkdir -p build/check
	cd build/check && R CMD build --no-manual $(CURDIR) >build.log 2>&1 || \
	  { cat build.log; exit 1; }
	cd build/check && $(CHECK_ENV) R CMD check --as-cran --no-manual quarnel_*.tar.gz; \
	  status=$$?; log=quarnel.Rcheck/00check.log; \
	  if [ $$status -ne 0 ] || grep -Eq '^Status:.*(ERROR|WARNING)' $$log; then \
	    echo "R CMD check failed"; exit 1; fi

# The documentation site (pkgdown, configured in _pkgdown.yml) in build/site/:
# the README as home page, the reference with every example run, the vignette
# and the NEWS. Built without network access: in a network namespace of its
# own where one can be made, and with pkgdown told there is no internet. The
# files the README links to in bench/results/ and include/ are put beside it.
# Open build/site/index.html in a browser.
OFFLINE := $(shell unshare -n true 2>/dev/null && echo unshare -n)
SITE_R := options(pkgdown.internet = FALSE); \
  pkgdown::build_site(".", install = FALSE, new_process = FALSE, devel = FALSE, preview = FALSE)
.PHONY: site site-test
site: deps r-install
	@sh tools/install-deps.sh $(SITE_PACKAGES)
	rm -rf build/site
	$(OFFLINE) env R_LIBS=$(RLIB) Rscript -e '$(SITE_R)' >build/site.log 2>&1 || \
	  { cat build/site.log; exit 1; }
	mkdir -p build/site/bench/results build/site/include
	cp bench/results/*.png build/site/bench/results/
	for md in bench/results/*.md; do \
	  pandoc --standalone --metadata pagetitle="quarnel benchmark results" \
	    $$md -o build/site/bench/results/$$(basename $$md .md).html || exit 1; \
	done
	cp include/quarnel.h build/site/include/
	@echo "site: build/site/index.html"

# The site in headless Chromium: every page that matters opened, links,
# images and text checked; screenshots in build/site-shots/.
site-test: site
	rm -rf build/site-shots
	node tests/site/check-site.js build/site build/site-shots .

# Every stage, even after one fails; then the stages that failed and the
# count of those that ran.
test:
	@passed=0; failed=0; failures=; \
	for stage in $(TEST_STAGES); do \
	  echo "make test: $$stage"; \
	  if $(MAKE) --no-print-directory $$stage; then passed=$$((passed + 1)); \
	  else failed=$$((failed + 1)); failures="$$failures $$stage"; fi; \
	done; \
	[ -z "$$failures" ] || echo "make test: FAILED:$$failures"; \
	echo "make test: $$passed passed, $$failed failed"; \
	[ $$failed -eq 0 ]

# Needs only R and a compiler: the package goes into build/rlib.
demo: r-install
	R_LIBS=$(RLIB) Rscript demo/quarnel.R demo-output

# The package built as a tarball, with its vignette, and installed into
# the first library R writes to (R_LIB=DIR for another): as root the
# site library, otherwise the user's own, made when it does not exist yet.
# Then library(quarnel) and vignette("quarnel") work in any R session.
R_LIB ?=
install: vignette-deps
	rm -rf build/install && mkdir -p build/install
	cd build/install && R CMD build --no-manual $(CURDIR) >build.log 2>&1 || \
	  { cat build.log; exit 1; }
	@lib="$(R_LIB)"; \
	if [ -z "$$lib" ]; then lib=$$(Rscript -e 'l <- .libPaths()[1L]; \
	  if (file.access(l, 2L) != 0L) { l <- path.expand(strsplit(Sys.getenv("R_LIBS_USER"), \
	    .Platform$$path.sep)[[1L]][1L]); dir.create(l, recursive = TRUE, showWarnings = FALSE) }; \
	  cat(l)'); fi; \
	mkdir -p "$$lib" && R CMD INSTALL --no-multiarch -l "$$lib" build/install/quarnel_*.tar.gz \
	  >build/install/install.log 2>&1 || { cat build/install/install.log; exit 1; }; \
	echo "install: quarnel in $$lib; in R: library(quarnel); vignette(\"quarnel\")"

format:
	clang-format -i include/*.h src/*.cpp src/*/*.cpp src/*/*.h tests/cpp/*.cpp

clean:
	rm -rf build demo-output
	sh cleanup
