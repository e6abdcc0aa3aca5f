# The Windows release: `cpack` in the build directory makes a zip of one
# folder holding corvos2.exe, README-Windows.txt (written for a Windows user,
# cmake/WindowsResources.cmake), LICENSE and the manual as plain text
# (corvos2.txt), rendered at build time by mandoc, or man, where one of them is
# installed; without either the zip goes without it.
install(TARGETS corvos2 RUNTIME DESTINATION .)
install(FILES ${PROJECT_BINARY_DIR}/README-Windows.txt LICENSE DESTINATION .)

find_program(CORVOS2_MANDOC mandoc)
find_program(CORVOS2_MAN man)
set(corvos2_manual_text ${CMAKE_BINARY_DIR}/corvos2.txt)
if(CORVOS2_MANDOC OR CORVOS2_MAN)
  add_custom_command(OUTPUT ${corvos2_manual_text}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${CORVOS2_MANDOC} -DMAN=${CORVOS2_MAN}
            -DPAGE=${CORVOS2_MANUAL_PAGE} -DTEXT=${corvos2_manual_text}
            -P ${CMAKE_SOURCE_DIR}/cmake/ManualAsText.cmake
    DEPENDS ${CORVOS2_MANUAL_PAGE} ${CMAKE_SOURCE_DIR}/cmake/ManualAsText.cmake
    VERBATIM)
  add_custom_target(corvos2_manual_text ALL DEPENDS ${corvos2_manual_text})
  install(FILES ${corvos2_manual_text} DESTINATION .)
else()
  message(STATUS "Neither mandoc nor man found: the zip has no manual")
endif()

set(CPACK_GENERATOR ZIP)
