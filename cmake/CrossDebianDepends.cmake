# Read by cpack (CPACK_PROJECT_CONFIG_FILE of a cross build, see
# CrossDebianPackage.cmake): the package's dependencies from the built binary.
# A binary that references GLIBC_2.34 at the newest runs on any C library from
# 2.34 on, whatever the version it was linked against.
execute_process(COMMAND ${corvos2_objdump} -T ${corvos2_binary}
  OUTPUT_VARIABLE corvos2_symbols RESULT_VARIABLE corvos2_rc)
if(NOT corvos2_rc EQUAL 0)
  message(FATAL_ERROR "cannot read the dynamic symbols of ${corvos2_binary}")
endif()
string(REGEX MATCHALL "GLIBC_2\\.[0-9]+" corvos2_versions "${corvos2_symbols}")
set(corvos2_glibc_minor 0)
foreach(v IN LISTS corvos2_versions)
  string(REGEX MATCH "[0-9]+$" minor "${v}")
  if(minor GREATER corvos2_glibc_minor)
    set(corvos2_glibc_minor ${minor})
  endif()
endforeach()
if(corvos2_glibc_minor EQUAL 0)
  message(FATAL_ERROR "${corvos2_binary} references no C library version")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.${corvos2_glibc_minor}), ${corvos2_cxx_depends}")
