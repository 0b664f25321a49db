# verolin_addin(NAME SOURCES ... VERSION_TEXTS file [DEPS ...])
#
# Builds the add-in shared library lib<NAME>.so:
#   - the four exports of addins/unt are its only exported symbols (version script);
#   - hidden visibility, static libstdc++ and libgcc, no undefined symbols, -Bsymbolic, so that
#     two add-ins loaded into one process (also with RTLD_GLOBAL) never answer for each other;
#   - VERSION_TEXTS names a UTF-8 file of "Key=Value" lines (InternalName, Comments, ProductName,
#     FileDescription, FileVersion, ..., DownloadURL) written into the section "addin_version",
#     which the framework reads (addins/unt/version_texts.h) and `readelf -p addin_version` shows.
# The sources must define unt::RegisterAddInClasses(). A test "<NAME>_exports" checks the result.
set(VEROLIN_ADDIN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(verolin_addin name)
  cmake_parse_arguments(ARG "" "VERSION_TEXTS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_VERSION_TEXTS)
    message(FATAL_ERROR "verolin_addin(${name}): VERSION_TEXTS is required")
  endif()
  get_filename_component(texts_file ${ARG_VERSION_TEXTS} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${texts_file})
  file(STRINGS ${texts_file} lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[A-Za-z]+=")
      message(FATAL_ERROR "${texts_file}: not a Key=Value line: ${line}")
    endif()
  endforeach()
  file(READ ${texts_file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_version_texts.cpp)
  file(CONFIGURE OUTPUT ${generated} CONTENT
"// Generated from ${texts_file}.
__attribute__((section(\"addin_version\"), used)) const unsigned char kAddinVersionTexts[] = {${bytes} 0x0a};
" @ONLY)

  add_library(${name} SHARED ${ARG_SOURCES} ${generated})
  target_compile_options(${name} PRIVATE ${VEROLIN_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE unt_exports unt ${ARG_DEPS})
  set(script ${VEROLIN_ADDIN_CMAKE_DIR}/addin_exports.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${script} -Wl,--no-undefined -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
  if(NOT VEROLIN_SANITIZE)
    # The sanitizer runtime must interpose the C++ runtime, so that build keeps it shared.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})

  add_test(NAME ${name}_exports
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DSANITIZE=${VEROLIN_SANITIZE}
            -P ${VEROLIN_ADDIN_CMAKE_DIR}/CheckAddinExports.cmake)
  set_tests_properties(${name}_exports PROPERTIES TIMEOUT 60)
endfunction()

# verolin_addin_e2e_test(NAME SOURCES ... ADDIN target PATH_MACRO macro)
#
# An end-to-end test of an add-in against the real service and the fake cloud (label e2e,
# testing/addin_e2e); the macro holds the add-in's file. It reports itself skipped when the
# x64 programs are not built.
function(verolin_addin_e2e_test name)
  cmake_parse_arguments(ARG "" "ADDIN;PATH_MACRO" "SOURCES" ${ARGN})
  verolin_test(${name} SOURCES ${ARG_SOURCES} DEPS addin_e2e LABELS e2e TIMEOUT 120)
  if(TARGET ${name})
    add_dependencies(${name} ${ARG_ADDIN})
    target_compile_definitions(${name} PRIVATE ${ARG_PATH_MACRO}="$<TARGET_FILE:${ARG_ADDIN}>")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endfunction()
