# Sourced by run.sh and test.sh: the one optimised build, in build. gcc, RelWithDebInfo at -O2 with
# line tables only (-g1). Both scripts configure it alike, so that a run after a test run (or the
# other way round) compiles nothing again, and the compiler cache serves both.
configure_optimised_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" > /dev/null
}
