# Read by cpack when it makes a package (CPACK_PROJECT_CONFIG_FILE): the
# dates of the package's files are SOURCE_DATE_EPOCH's when it is set, else
# those of the last commit when the source is a git checkout, so that two
# builds of one commit give the same package. Elsewhere they are the time
# of packaging.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${CPACK_CORVOS2_SOURCE_DIR}/.git")
  find_program(corvos2_git git)
  if(corvos2_git)
    execute_process(COMMAND "${corvos2_git}" -C "${CPACK_CORVOS2_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE corvos2_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE corvos2_git_result ERROR_QUIET)
    if(corvos2_git_result EQUAL 0 AND corvos2_commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${corvos2_commit_time}")
    endif()
  endif()
endif()
