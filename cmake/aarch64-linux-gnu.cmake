# Cross build for Linux on AArch64 with Debian's cross compiler
# (apt-get install g++-aarch64-linux-gnu qemu-user):
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm && ctest --test-dir build-arm
# The tests run under qemu-user, which loads the target's C library from the
# cross compiler's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(corvos2_target_root /usr/aarch64-linux-gnu)

# Libraries, headers and packages come from the target's root only, so that the
# build machine's x86-64 GoogleTest is never picked up; programs (strace,
# mandoc, sh) are the build machine's.
set(CMAKE_FIND_ROOT_PATH ${corvos2_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(corvos2_qemu qemu-aarch64)
if(corvos2_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${corvos2_qemu} -L ${corvos2_target_root})
else()
  # Without qemu the build still succeeds; the tests are listed when ctest runs.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
