# Runs tarvo-scenario on scenario files and checks its exit status and what
# it says on standard error.
#   -DRUNNER=... -DMODULE=... -DFILES=a|b -DEXPECTED=0|1|2 [-DSTDERR_MATCH=regex]
string(REPLACE "|" ";" files "${FILES}")
execute_process(COMMAND ${RUNNER} --module ${MODULE} ${files}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECTED}\n--- stderr:\n${err}\n--- stdout:\n${out}")
endif()
if(DEFINED STDERR_MATCH AND NOT err MATCHES "${STDERR_MATCH}")
  message(FATAL_ERROR "standard error does not match '${STDERR_MATCH}':\n${err}")
endif()
if(DEFINED STDOUT_LINES)
  string(REGEX MATCHALL "\n" newlines "${out}")
  list(LENGTH newlines lines)
  if(NOT lines EQUAL STDOUT_LINES)
    message(FATAL_ERROR "${lines} dump lines, expected ${STDOUT_LINES}:\n${out}")
  endif()
endif()
# A passing scenario reports no failed expect and no fault of its own (Qt's
# own diagnostics, which depend on the machine, are let through).
if(EXPECTED STREQUAL "0" AND err MATCHES "\\.scn:[0-9]+: ")
  message(FATAL_ERROR "a passing scenario reported on standard error:\n${err}")
endif()
