# Checks that libmeps-read exports exactly the functions its header
# declares, and nothing of the code it links.
# Usage: cmake -DOBJDUMP=... -DLIBRARY=... -DHEADER=.../meps/read.h -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -T ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${dump}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ .* ([^ ]+)[ \t]+[0-9a-f]+[ \t]+(.*[ \t])?([^ \t]+)$"
     AND NOT CMAKE_MATCH_1 STREQUAL "*UND*")
    list(APPEND exported "${CMAKE_MATCH_3}")
  endif()
endforeach()

file(READ ${HEADER} header)
string(REGEX MATCHALL "MEPS_READ_API[^;(]*[ *](meps_read_[a-z_]+)\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](meps_read_[a-z_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared "${name}")
endforeach()

list(SORT exported)
list(SORT declared)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported: ${exported}\ndeclared: ${declared}")
endif()
list(LENGTH exported count)
message(STATUS "exports the ${count} functions of the header")
