# The fake sync service and the loopback port helpers it needs, as a library
# of their own so that benchmarks and tools can use them without the test
# suite. Included by tests/ and bench/; defined once.
if(NOT TARGET rgsync_fake_sync_service)
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(rgsync_fake_sync_service STATIC
    ${CMAKE_CURRENT_LIST_DIR}/fake_sync_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loopback_ports.cpp)
  target_include_directories(rgsync_fake_sync_service PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(rgsync_fake_sync_service
    PRIVATE rgsync_warnings
    PUBLIC PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
