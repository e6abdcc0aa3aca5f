# What the Windows program says of itself: its version information (product,
# version, description, licence, as Explorer's Properties show them) and its
# manifest (long paths, the UTF-8 code page, the systems it supports), both
# from project() and LICENSE, compiled by the resource compiler (windres) into
# corvos2.exe.
enable_language(RC)

# "Copyright (c) <year> <authors>", the licence's own line, and its name.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE corvos2_copyright REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" corvos2_authors "${corvos2_copyright}")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE corvos2_licence LIMIT_COUNT 1)

set(corvos2_version_quad "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(corvos2_version_commas
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(corvos2_manifest ${PROJECT_BINARY_DIR}/generated/corvos2.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/corvos2.manifest.in ${corvos2_manifest}
  @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/corvos2.rc.in
  ${PROJECT_BINARY_DIR}/generated/corvos2.rc @ONLY)
target_sources(corvos2 PRIVATE ${PROJECT_BINARY_DIR}/generated/corvos2.rc)
# The .rc names the manifest; a changed manifest must rebuild it.
set_source_files_properties(${PROJECT_BINARY_DIR}/generated/corvos2.rc PROPERTIES
  OBJECT_DEPENDS ${corvos2_manifest})

# The readme for a Windows user, with the line ends Notepad has always read.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README-Windows.txt.in
  ${PROJECT_BINARY_DIR}/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
