# Fails when a step of files/ asks which mode its run is in: what the command
# line asks (Destination, InputFate) is read only where the run is chosen,
# once (files/destination/run_modes.cpp), and where it is declared
# (files/output/job_options.h); every other step calls the values chosen
# there (files/job/job_modes.h). cmake -DROOT=<source dir> -P
# modes_chosen_once.cmake. Tests (*_test.cpp) may make any run they need.
cmake_minimum_required(VERSION 3.25)
set(choosing files/destination/run_modes.cpp files/output/job_options.h)
set(asks "(Destination|InputFate)::|input_goes_away\\(")
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/files/*.h ${ROOT}/files/*.cpp)
set(asking "")
set(chosen FALSE)
foreach(source IN LISTS sources)
  if(source MATCHES "_test\\.cpp$")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "${asks}")
  if(source IN_LIST choosing)
    if(lines)
      set(chosen TRUE)
    endif()
    continue()
  endif()
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND asking "  ${source}: ${line}\n")
  endforeach()
endforeach()
# Where the modes are chosen they are read: a check that finds them nowhere
# is looking at nothing.
if(NOT chosen)
  message(FATAL_ERROR "Nothing reads the modes in ${choosing}: the check sees no source")
endif()
if(asking)
  message(FATAL_ERROR "Steps that ask which mode the run is in:\n${asking}")
endif()
