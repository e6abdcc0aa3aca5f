# Cross build for Windows x64 with Debian's mingw-w64, posix threads variant
# (apt-get install g++-mingw-w64-x86-64-posix wine):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win && ctest --test-dir build-win
# The tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries, headers and packages come from the target's root only; programs
# are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Windows machine has no mingw-w64 run-time DLLs (libstdc++, libgcc,
# winpthread): the programs carry them, so that one .exe runs anywhere,
# Wine included.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(corvos2_wine wine)
if(corvos2_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${corvos2_wine})
else()
  # Without Wine the build still succeeds; the tests are listed when ctest runs.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
