# Cross-builds the Windows module (64-bit) with MinGW-w64 and runs its
# programs under Wine:
#
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/MinGW-w64.cmake
#
# The posix-thread compilers are the ones with std::thread and std::mutex;
# everything is linked statically, so that the module and the test programs
# need no MinGW runtime DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(RGSYNC_WINE NAMES wine)
if(RGSYNC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RGSYNC_WINE})
endif()
