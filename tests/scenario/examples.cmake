# The example scenarios run end to end through tarvo-scenario.
set(examples ${PROJECT_SOURCE_DIR}/examples/scenarios)
set(check ${CMAKE_CURRENT_SOURCE_DIR}/run_scenario.cmake)
set(runner $<TARGET_FILE:tarvo-scenario>)
set(module $<TARGET_FILE:Tarvo>)

# Every example: malformed_* must be refused (2) naming its file and line,
# fails_* must fail an expect (1) naming the pointer and both values, the
# others must pass (0).
file(GLOB scenarios CONFIGURE_DEPENDS ${examples}/*.scn)
foreach(file IN LISTS scenarios)
  get_filename_component(name ${file} NAME_WE)
  set(match "")
  if(name MATCHES "^malformed_")
    set(expected 2)
    set(match "${name}\\.scn:[0-9]+: ")
  elseif(name MATCHES "^fails_")
    set(expected 1)
    set(match "${name}\\.scn:[0-9]+: expect \"[^\"]*\": expected .*, actual ")
  else()
    set(expected 0)
  endif()
  set(args -DRUNNER=${runner} -DMODULE=${module} -DFILES=${file} -DEXPECTED=${expected})
  if(match)
    list(APPEND args "-DSTDERR_MATCH=${match}")
  endif()
  # A failed expect does not stop the run: the dump after it is printed.
  if(name STREQUAL "fails_expect")
    list(APPEND args -DSTDOUT_LINES=1)
  endif()
  add_test(NAME scenario.${name} COMMAND ${CMAKE_COMMAND} ${args} -P ${check})
endforeach()

# Several files: each runs, and the status is the worst of them.
add_test(NAME scenario.worst_status_of_several
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${runner} -DMODULE=${module}
                 "-DFILES=${examples}/fails_expect.scn|${examples}/entry_cycle.scn" -DEXPECTED=1
                 -P ${check})
# A module that cannot be loaded: a missing file, and a file that is no
# module (refused even by a scenario that never creates the control).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/not_a_module/Tarvo.so "not a shared object\n")
add_test(NAME scenario.module_not_loadable
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${runner} -DMODULE=${CMAKE_CURRENT_BINARY_DIR}/not_a_module/Tarvo.so
                 -DFILES=${examples}/malformed_panel_folder.scn -DEXPECTED=2
                 "-DSTDERR_MATCH=malformed_panel_folder\\.scn: cannot load the control module" -P ${check})
add_test(NAME scenario.module_missing
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${runner} -DMODULE=${CMAKE_CURRENT_BINARY_DIR}/no/such/Tarvo.so
                 -DFILES=${examples}/entry_cycle.scn -DEXPECTED=2 "-DSTDERR_MATCH=cannot load the control module"
                 -P ${check})

# The worked example of docs/scenarios.md runs and holds.
set(doc ${PROJECT_SOURCE_DIR}/docs/scenarios.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${doc})
file(READ ${doc} doc_text)
string(FIND "${doc_text}" "## An example" at)
if(at EQUAL -1)
  message(FATAL_ERROR "docs/scenarios.md has no section \"## An example\"")
endif()
string(SUBSTRING "${doc_text}" ${at} -1 doc_text)
string(FIND "${doc_text}" "```\n" open)
math(EXPR open "${open} + 4")
string(SUBSTRING "${doc_text}" ${open} -1 doc_text)
string(FIND "${doc_text}" "```" close)
string(SUBSTRING "${doc_text}" 0 ${close} doc_example)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/doc_example.scn "${doc_example}")
add_test(NAME scenario.doc_example
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${runner} -DMODULE=${module}
                 -DFILES=${CMAKE_CURRENT_BINARY_DIR}/doc_example.scn -DEXPECTED=0 -DSTDOUT_LINES=1 -P ${check})
