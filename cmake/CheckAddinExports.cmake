# Checks a built add-in: exactly the four exports are defined in its dynamic symbol table, it
# needs no shared C++ runtime, and it carries its version texts.
# Usage: cmake -DLIBRARY=path [-DSANITIZE=ON] -P CheckAddinExports.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  list(APPEND names ${symbol})
endforeach()
list(SORT names)
set(expected DestroyObject GetClassNames GetClassObject SetPlatformCapabilities)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${names}], expected [${expected}]")
endif()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${LIBRARY}")
endif()
if(NOT SANITIZE AND dynamic MATCHES "libstdc\\+\\+|libgcc_s")
  message(FATAL_ERROR "${LIBRARY} needs a shared C++ runtime:\n${dynamic}")
endif()

execute_process(COMMAND readelf -p addin_version ${LIBRARY}
  OUTPUT_VARIABLE texts ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT texts MATCHES "InternalName=")
  message(FATAL_ERROR "${LIBRARY} carries no version texts:\n${texts}${errors}")
endif()
