# The suites of the Windows build, run under Wine by CTest (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR). Every suite that needs no HTTP server in
# its own process runs here; the network tests talk to Linux services that
# scripts/test-windows.sh starts natively on ports the system gives
# (cpp-httplib has no Windows build among Debian's packages). Each program is
# one CTest test: starting a Wine process costs far more than a test case.
set(_tests ${PROJECT_SOURCE_DIR}/tests)

add_library(rgsync_test_support STATIC ${_tests}/support/fake_host.cpp)
target_include_directories(rgsync_test_support PUBLIC ${_tests} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rgsync_test_support PRIVATE rgsync_warnings PUBLIC rgsync_state rgsync_host rgsync_log
  nlohmann_json::nlohmann_json Threads::Threads)

# rgsync_add_windows_test(NAME DIR EXCLUDE <files...> DEPS <libraries...>)
function(rgsync_add_windows_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;SOURCES;DEPS")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources "${dir}/${excluded}")
  endforeach()
  add_executable(${name} ${sources} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE rgsync_warnings ${arg_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${_tests})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

rgsync_add_windows_test(test_log ${_tests}/log DEPS rgsync_log)
rgsync_add_windows_test(test_host ${_tests}/host DEPS rgsync_host rgsync_test_support)
rgsync_add_windows_test(test_state ${_tests}/state DEPS rgsync_state rgsync_test_support)
# JSON, errors, bodies and the client's pieces; the transport, discovery and
# the client over HTTP are in test_windows_network.
rgsync_add_windows_test(test_service ${_tests}/service
  EXCLUDE http_transport_test.cpp local_discovery_test.cpp sync_service_client_test.cpp
  DEPS rgsync_service rgsync_test_support)
rgsync_add_windows_test(test_sync ${_tests}/sync
  EXCLUDE run_over_http_test.cpp shutdown_test.cpp
  DEPS rgsync_sync rgsync_test_support)
rgsync_add_windows_test(test_apply ${_tests}/apply DEPS rgsync_apply rgsync_sim rgsync_test_support)
rgsync_add_windows_test(test_host_vw ${_tests}/host_vw DEPS rgsync_host_vw rgsync_sim rgsync_test_support)
rgsync_add_windows_test(test_sim ${_tests}/sim EXCLUDE sim_files_test.cpp DEPS rgsync_sim)
target_compile_definitions(test_sim PRIVATE RGSYNC_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
rgsync_add_windows_test(test_shell ${_tests}/shell DEPS rgsync_shell_entry rgsync_test_support)
target_compile_definitions(test_shell PRIVATE RGSYNC_RESOURCE_ROOT="${PROJECT_SOURCE_DIR}/resources")

# The built DLL's export table: exactly the three entry points.
find_program(RGSYNC_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME windows_module_exports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${RGSYNC_MINGW_OBJDUMP} -DMODULE=$<TARGET_FILE:rgsync_module>
    -P ${CMAKE_CURRENT_LIST_DIR}/module_exports.cmake)
