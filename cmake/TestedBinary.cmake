# Tells the tests how to start the program as a user would, by a path they can
# execute: CORVOS2_BINARY. A cross build's program cannot be executed here
# directly (qemu-user without binfmt_misc), so its tests get a launcher that
# runs it through the configured emulator; CORVOS2_EMULATOR then names the
# emulator, for the tests that cannot work through one and skip.
if(WIN32)
  # The tests start the program themselves (CreateProcessW), so they need a
  # path Windows understands. Built on Linux, the tests run under Wine, whose
  # drive Z: is the Linux root.
  set(corvos2_windows_binary "$<TARGET_FILE:corvos2>")
  if(CMAKE_HOST_UNIX)
    set(corvos2_windows_binary "Z:$<TARGET_FILE:corvos2>")
  endif()
  target_compile_definitions(corvos2_tests PRIVATE CORVOS2_BINARY="${corvos2_windows_binary}")
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  set(corvos2_launch "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND corvos2_launch "'${word}' ")
  endforeach()
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 corvos2_emulator)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/corvos2-emulated
    CONTENT "#!/bin/sh\nexec ${corvos2_launch}'$<TARGET_FILE:corvos2>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  target_compile_definitions(corvos2_tests PRIVATE
    CORVOS2_BINARY="${CMAKE_BINARY_DIR}/corvos2-emulated"
    CORVOS2_EMULATOR="${corvos2_emulator}")
else()
  target_compile_definitions(corvos2_tests PRIVATE CORVOS2_BINARY="$<TARGET_FILE:corvos2>")
endif()
