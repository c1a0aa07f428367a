# The Linux program the Windows network tests talk to from under Wine
# (tests/windows/native_peer/windows_test_peer.cpp). Built natively, by
# scripts/test-windows.sh, beside the reference service.
add_executable(rgsync-windows-test-peer ${CMAKE_CURRENT_LIST_DIR}/native_peer/windows_test_peer.cpp)
target_link_libraries(rgsync-windows-test-peer PRIVATE rgsync_warnings rgsync_test_support
  rgsync_fake_sync_service nlohmann_json::nlohmann_json Threads::Threads)
