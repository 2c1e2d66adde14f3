# make run     installs what is missing, builds the program (and only what it needs) and starts it
# make install builds the program and installs it under PREFIX (default /usr/local; DESTDIR stages it)
# make test    installs what is missing, builds every configuration and runs every test stage
# make bench   builds and runs the benchmarks (never part of make test)
# make format  rewrites every C++ source in the house style of .clang-format

ROOT := $(dir $(abspath $(lastword $(MAKEFILE_LIST))))
PREFIX ?= /usr/local

.PHONY: run install test bench deps build format

deps:
	@bash $(ROOT)scripts/install-deps.sh

build: deps
	@bash $(ROOT)scripts/build.sh dev

run: deps
	@bash $(ROOT)scripts/build.sh dev --target mavrel
	@$(ROOT)build/dev/bin/mavrel

install:
	@bash $(ROOT)scripts/build.sh dev --target mavrel
	@DESTDIR="$(DESTDIR)" cmake --install $(ROOT)build/dev --prefix "$(PREFIX)" --strip

test:
	@bash $(ROOT)scripts/test.sh

bench: build
	@bash $(ROOT)scripts/bench.sh

format: deps
	@cd $(ROOT) && git ls-files '*.cpp' '*.h' | xargs clang-format -i --style=file
