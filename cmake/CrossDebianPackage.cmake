# The Debian package of a cross build names the target's architecture, not the
# build machine's, and states its dependencies itself: dpkg-shlibdeps cannot
# work them out there, since the target's libraries come from Debian's -cross
# packages, not from packages of the target. The versions stated are those the
# binary was built against (the cross toolchain's C library, its compiler's C++
# run-time), so they are never too low.
execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE corvos2_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
list(GET CMAKE_FIND_ROOT_PATH 0 corvos2_target_root)
file(STRINGS "${corvos2_target_root}/include/features.h" corvos2_glibc_minor
  REGEX "^#define[ \t]+__GLIBC_MINOR__[ \t]+[0-9]+")
string(REGEX MATCH "[0-9]+$" corvos2_glibc_minor "${corvos2_glibc_minor}")
if(NOT corvos2_deb_arch OR NOT corvos2_glibc_minor)
  message(WARNING "Cannot tell the Debian architecture or the C library of this cross "
    "build; its Debian package would be wrong (set CPACK_DEBIAN_PACKAGE_ARCHITECTURE "
    "and CPACK_DEBIAN_PACKAGE_DEPENDS)")
  return()
endif()
string(REGEX MATCH "^[0-9]+" corvos2_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${corvos2_deb_arch})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.${corvos2_glibc_minor}), libgcc-s1 (>= 3.0), libstdc++6 (>= ${corvos2_gcc_major})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
