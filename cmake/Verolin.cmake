# Helpers shared by every component's CMakeLists.txt.

# -Wrestrict gives false positives on std::string in g++ 12 (GCC bug 105329); clang lacks it.
set(VEROLIN_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VEROLIN_WARNINGS -Wno-restrict)
endif()

# verolin_library(NAME SOURCES ... [DEPS ...]): a component library with our warning set.
function(verolin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VEROLIN_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# verolin_test(NAME SOURCES ... [DEPS ...] [LABELS ...]): one gtest binary registered with CTest.
# Label "e2e" marks tests that need the whole program; the sanitizer build leaves them out.
# Label "tsan" puts a test into the ThreadSanitizer build's set (target tsan_tests).
function(verolin_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(VEROLIN_UNIT_TESTS_ONLY AND "e2e" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VEROLIN_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VEROLIN_SOURCE_DIR=${CMAKE_SOURCE_DIR};VEROLIN_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VEROLIN_TSAN_TESTS ${name})
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/VerolinAddin.cmake)
