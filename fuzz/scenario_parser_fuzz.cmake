# The parser and the JSON reader are where the input goes: build them with
# coverage feedback and the sanitizers too, not only the entry point.
target_link_libraries(scenario_parser_fuzz PRIVATE tarvo_scenario_parser tarvo_json)
foreach(lib tarvo_scenario_parser tarvo_json)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endforeach()
