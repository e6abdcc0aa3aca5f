# The Debian package of a cross build names the target's architecture, not the
# build machine's, and states its dependencies itself: dpkg-shlibdeps cannot
# work them out there, since the target's libraries come from Debian's -cross
# packages, which carry no symbols files (their shlibs name the toolchain's own
# C library version, newer than the binary needs). The C library version is
# therefore read off the binary when cpack runs (cmake/CrossDebianDepends.cmake):
# the newest GLIBC_2.x symbol version it references. The C++ run-time's is
# the cross compiler's, so it is never too low.
execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE corvos2_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
find_program(corvos2_cross_objdump NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-objdump objdump)
if(NOT corvos2_deb_arch OR NOT corvos2_cross_objdump)
  message(WARNING "Cannot tell the Debian architecture of this cross build or read its "
    "binary; its Debian package would be wrong (set CPACK_DEBIAN_PACKAGE_ARCHITECTURE "
    "and CPACK_DEBIAN_PACKAGE_DEPENDS)")
  return()
endif()
string(REGEX MATCH "^[0-9]+" corvos2_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${corvos2_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(corvos2_cross_depends_script ${CMAKE_BINARY_DIR}/CrossDebianDepends.cmake)
file(GENERATE OUTPUT ${corvos2_cross_depends_script} CONTENT
"set(corvos2_binary \"$<TARGET_FILE:corvos2>\")
set(corvos2_objdump \"${corvos2_cross_objdump}\")
set(corvos2_cxx_depends \"libgcc-s1 (>= 3.0), libstdc++6 (>= ${corvos2_gcc_major})\")
include(\"${CMAKE_CURRENT_LIST_DIR}/CrossDebianDepends.cmake\")
include(\"${CPACK_PROJECT_CONFIG_FILE}\")
")
set(CPACK_PROJECT_CONFIG_FILE ${corvos2_cross_depends_script})
