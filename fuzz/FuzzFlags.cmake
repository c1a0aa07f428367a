# The fuzz build: every target, the product's libraries included, carries
# libFuzzer's coverage instrumentation and the address and undefined-behaviour
# sanitizers (any finding aborts, so that libFuzzer keeps the input); only the
# fuzz programs link libFuzzer's own main (fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "RGSYNC_BUILD_FUZZ needs clang with libFuzzer: -DCMAKE_CXX_COMPILER=clang++-14")
endif()
set(RGSYNC_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${RGSYNC_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link -g -O1)
add_link_options(${RGSYNC_FUZZ_SANITIZERS})
