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

# rgsync_add_windows_test(NAME DIR EXCLUDE <files...> DEPS <libraries...>
#   [LAUNCHER <command...>])  (LAUNCHER runs the program: it is given its path and arguments)
function(rgsync_add_windows_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;SOURCES;DEPS;LAUNCHER")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources "${dir}/${excluded}")
  endforeach()
  add_executable(${name} ${sources} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE rgsync_warnings ${arg_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${_tests})
  if(arg_LAUNCHER)
    add_test(NAME ${name} COMMAND ${arg_LAUNCHER} $<TARGET_FILE:${name}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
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
rgsync_add_windows_test(test_apply ${_tests}/apply DEPS rgsync_apply rgsync_sim rgsync_sync rgsync_test_support)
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

# The WinHTTP transport in a DLL of its own, which the network tests load
# and unload; its wait for closing a request is short, so that a test can
# give it up.
add_library(rgsync_winhttp_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/network/probe/winhttp_probe.cpp
  ${PROJECT_SOURCE_DIR}/src/service/platform/winhttp/winhttp_http_transport.cpp)
set_target_properties(rgsync_winhttp_probe PROPERTIES PREFIX "" OUTPUT_NAME rgsync-winhttp-probe)
target_compile_definitions(rgsync_winhttp_probe PRIVATE RGSYNC_WINHTTP_CLOSE_WAIT_MS=1000)
target_link_libraries(rgsync_winhttp_probe PRIVATE rgsync_warnings rgsync_service winhttp)

# Over real HTTP against the Linux services of tests/windows/native_peer
# (started by scripts/test-windows.sh) and Winsock listeners of their own:
# the WinHTTP transport with each of its limits, the transport in a DLL
# unloaded after its requests, what closing handles does on this WinHTTP,
# the Winsock probe and a discovery scan across the desktop range (the tests
# run in a private network, where the range is theirs). The program runs
# with a name server that never answers (stalled_resolver.sh), for the
# resolve limit.
rgsync_add_windows_test(test_windows_network ${CMAKE_CURRENT_LIST_DIR}/network
  DEPS rgsync_service nlohmann_json::nlohmann_json winhttp ws2_32
  LAUNCHER sh ${CMAKE_CURRENT_LIST_DIR}/stalled_resolver.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
add_dependencies(test_windows_network rgsync_winhttp_probe)
target_compile_definitions(test_windows_network PRIVATE
  RGSYNC_WINHTTP_PROBE_PATH=L"$<TARGET_FILE:rgsync_winhttp_probe>")
# The module in the headless host: unloading while a request is stalled.
rgsync_add_windows_test(test_windows_module ${CMAKE_CURRENT_LIST_DIR}/module
  DEPS rgsync_headless_host rgsync_service rgsync_state nlohmann_json::nlohmann_json)
add_dependencies(test_windows_module rgsync_module)
target_compile_definitions(test_windows_module PRIVATE
  RGSYNC_MODULE_PATH="$<TARGET_FILE:rgsync_module>"
  RGSYNC_RESOURCE_ROOT="${PROJECT_SOURCE_DIR}/resources"
  RGSYNC_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")

# The main road under Wine: the first sync of examples/small-rig.json through
# the Windows headless host and module against the native reference service,
# every instruction applied, verified and acknowledged.
add_test(NAME windows_first_sync
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/first_sync.sh
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:rigbinder-headless-host> $<TARGET_FILE:rgsync_module>
    ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/first-sync)
set_tests_properties(windows_first_sync PROPERTIES TIMEOUT 300)
# The three use the desktop range: never side by side.
set_tests_properties(test_windows_network test_windows_module windows_first_sync PROPERTIES
  RESOURCE_LOCK discovery_range)
