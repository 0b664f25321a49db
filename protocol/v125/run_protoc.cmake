# cmake -DPROTOC=<protoc> -P run_protoc.cmake -- <protoc arguments>...
# Runs protoc and, like -Werror, fails on anything it says, except what the schema means to be:
# no file declares a syntax (which is proto2), and four files import one whose types they do not
# use (the import lists are part of the schema).
set(args)
set(take OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(take)
    list(APPEND args "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(take ON)
  endif()
endforeach()

execute_process(COMMAND "${PROTOC}" ${args} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
set(expected
    "[^\n]*No syntax specified for the proto file: [a-z]+\\.proto\\. [^\n]*"
    "taxation\\.proto:[0-9]+:[0-9]+: warning: Import common\\.proto is unused\\."
    "ticket\\.proto:[0-9]+:[0-9]+: warning: Import taxation\\.proto is unused\\."
    "report\\.proto:[0-9]+:[0-9]+: warning: Import ticket\\.proto is unused\\."
    "message\\.proto:[0-9]+:[0-9]+: warning: Import common\\.proto is unused\\.")
foreach(line IN LISTS expected)
  string(REGEX REPLACE "(^|\n)${line}(\n|$)" "\\1" said "${said}")
endforeach()
string(STRIP "${said}" said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "protoc failed (exit status ${status}):\n${said}")
endif()
