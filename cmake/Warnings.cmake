# Warnings are errors in the project's own targets; third-party headers are
# included as system headers so their warnings never fail the build.
add_library(rgsync_warnings INTERFACE)
target_compile_options(rgsync_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough -Werror)
# GCC 12 at -O3 reports string concatenations inside the standard library as
# overlapping copies (-Wrestrict); the warning is wrong there and fails
# optimised builds of the tests.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(rgsync_warnings INTERFACE -Wno-restrict)
endif()

# rgsync_add_layer(NAME DIR [DEPS ...]): a static library made of every .cpp
# directly inside DIR, with the src/ directory as include root.
# A layer with no sources yet is an interface library, so that the layers can
# be linked before every one of them has code.
function(rgsync_add_layer name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE rgsync_warnings PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# rgsync_add_test(NAME DIR [DEPS ...]): one GoogleTest executable made of every
# .cpp directly inside DIR, each test registered with CTest.
function(rgsync_add_test name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE rgsync_warnings ${ARGN} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
