// The sanitizer runtimes' default options, compiled into every program of a
// sanitized build (tests, tools, benches, fuzz targets), so that a program
// behaves the same whether CTest, scripts/test.sh or a developer starts it.
// Options given in the environment (ASAN_OPTIONS and the others) still win,
// option by option.
//
// intercept_tls_get_addr=0: the sanitizer runtimes of GCC 12 and clang 14 (the
// test and fuzz builds here) mistake a dynamic TLS block that starts at one
// particular offset within a page for a block with a pre-2.25 glibc header
// and read the two words before it; the leak check at exit then crashes
// ("LeakSanitizer has encountered a fatal error"). The loaded module's
// dependencies (the TLS libraries under libcurl) allocate dynamic TLS blocks;
// whether one lands on that offset depends on the memory layout, so a program
// crashes on one machine every time and passes on another. ThreadSanitizer
// runs the same interceptor for its TLS ranges, so it carries the option too.
// Leak detection stays on. What the option costs: dynamic TLS is no longer
// scanned for pointers, so memory reachable only from a dynamic TLS block
// would be reported as a leak (never a leak hidden). It can go once both
// toolchains' runtimes carry the fix (from GCC 14 and LLVM 17 on).

#define RGSYNC_SANITIZER_OPTIONS_EXPORT extern "C" __attribute__((visibility("default"), used))

RGSYNC_SANITIZER_OPTIONS_EXPORT const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0";
}

RGSYNC_SANITIZER_OPTIONS_EXPORT const char* __lsan_default_options() {
  return "intercept_tls_get_addr=0";
}

RGSYNC_SANITIZER_OPTIONS_EXPORT const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

RGSYNC_SANITIZER_OPTIONS_EXPORT const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:intercept_tls_get_addr=0";
}
