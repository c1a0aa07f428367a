# The Windows build's third-party code, when cross-building with MinGW-w64
# (cmake/MinGW-w64.cmake). Debian's packages hold Linux libraries, so:
#  - nlohmann-json and CLI11 are header-only: their headers are used as they
#    are, through a folder of their own (never /usr/include as a whole, whose
#    Linux system headers must not reach the MinGW compiler);
#  - GoogleTest and GoogleMock are built from the sources Debian ships in
#    /usr/src/googletest.
# find_package() then finds them as on Linux.
set(_rgsync_win_deps ${CMAKE_BINARY_DIR}/windows-deps)

function(rgsync_header_only_package package target include_name)
  set(include_root ${_rgsync_win_deps}/${package}/include)
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK /usr/include/${include_name} ${include_root}/${include_name} SYMBOLIC)
  file(WRITE ${_rgsync_win_deps}/${package}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_root}\n"
    "    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${include_root})\n"
    "endif()\n")
  set(${package}_DIR ${_rgsync_win_deps}/${package} CACHE PATH "" FORCE)
endfunction()

rgsync_header_only_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
rgsync_header_only_package(CLI11 CLI11::CLI11 CLI)

if(RGSYNC_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own build names its targets GTest::gtest and so on.
  foreach(_gtest_target gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_gtest_target})
      add_library(GTest::${_gtest_target} ALIAS ${_gtest_target})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
endif()

# MinGW's GCC 12 reports overlaps that cannot happen in std::string's inlined
# copies at -O2 and above (GCC bug 105651); the native build keeps the check.
target_compile_options(rgsync_warnings INTERFACE -Wno-restrict)
