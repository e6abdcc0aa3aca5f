# Provides GTest::gtest and GTest::gtest_main for the machine the tests run on.
# An installed GoogleTest for that machine is used when there is one (a native
# Debian build: libgtest-dev); otherwise GoogleTest is compiled as part of the
# build, with the project's compiler, from the sources Debian's googletest
# package ships, as a cross build needs (its target has no packaged GoogleTest).
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  set(CORVOS2_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, compiled when no GoogleTest is installed for the target")
  if(NOT EXISTS ${CORVOS2_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest for the target and no sources in "
      "${CORVOS2_GOOGLETEST_SOURCE}: install libgtest-dev (native) or googletest "
      "(cross), or configure with -DCORVOS2_TESTS=OFF")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CORVOS2_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
