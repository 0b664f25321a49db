# Writes the program's build stamp: this build's date, hour and minute, and the commit checked out.
# Run by the build (cmake -P) whenever something the program is made of changed; it always writes,
# so that the stamp is newer than what made it run.
# In: SOURCE_DIR (the repository), TEMPLATE (build_stamp.cpp.in), OUTPUT (the unit to write).
execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE verolin_revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT verolin_revision)
  set(verolin_revision "unknown")
endif()
string(TIMESTAMP verolin_build_date "%Y-%m-%d_%H:%M")
set(verolin_build_time "${verolin_build_date}(${verolin_revision})")
file(READ ${TEMPLATE} template)
string(CONFIGURE "${template}" unit @ONLY)
file(WRITE ${OUTPUT} "${unit}")
