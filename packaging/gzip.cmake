# Compressed documentation, as Debian's policy asks for manual pages and
# changelogs: gzip -9, and -n so that no name or time stamp makes two builds
# of one source differ. Without gzip the file is installed as it is, which
# man and a reader of the changelog take just as well.
find_program(CORVOS2_GZIP gzip)

# Installs `source` (a file of the current source folder, or an absolute path)
# into `destination`, gzipped as `<name>.gz` when gzip is there; the
# compressing is part of `all`.
function(corvos2_install_gzipped source destination)
  get_filename_component(name "${source}" NAME)
  get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT CORVOS2_GZIP)
    install(FILES "${source}" DESTINATION "${destination}")
    return()
  endif()
  # Apart from the source, which may itself be in the build folder.
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}")
  add_custom_command(OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/gzipped"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND "${CORVOS2_GZIP}" -n -9 -f "${copy}"
    DEPENDS "${source}" VERBATIM)
  add_custom_target(corvos2_gzip_${name} ALL DEPENDS "${copy}.gz")
  install(FILES "${copy}.gz" DESTINATION "${destination}")
endfunction()
