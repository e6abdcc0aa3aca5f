# cmake -DMANDOC=... -DMAN=... -DPAGE=corvos2.1 -DTEXT=corvos2.txt -P ManualAsText.cmake
# Renders the manual page as plain ASCII text for readers without man: the
# formatter's bold and underlining (a character, a backspace, a character)
# are taken out, and lines end in CR LF, as Windows editors expect.
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tascii ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
else()
  set(ENV{MANWIDTH} 80)
  # In a UTF-8 locale man draws hyphens and quotes as Unicode characters,
  # which a Windows editor without the encoding shows as garbage.
  execute_process(COMMAND ${MAN} -E ascii -l -P cat ${PAGE} OUTPUT_VARIABLE text
    RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot render ${PAGE} as text")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
