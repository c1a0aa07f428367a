# rgsync_add_private_network_test(NAME DIR [DEPS ...]): rgsync_add_test whose
# tests run in a private network namespace (scripts/private-network.sh), for
# the programs that use the discovery range 51000-51511. CTest runs them
# through the script (the target's CROSSCOMPILING_EMULATOR, which
# gtest_discover_tests puts in front of every test).
if(NOT COMMAND rgsync_add_private_network_test)
  function(rgsync_add_private_network_test name dir)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/private-network.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
    rgsync_add_test(${name} ${dir} ${ARGN})
  endfunction()
endif()
