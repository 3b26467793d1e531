# The control's own code is what the INI target searches: give it coverage
# instrumentation too (once, for every fuzz target that links it).
get_property(tarvo_fuzz_instrumented GLOBAL PROPERTY TARVO_FUZZ_INSTRUMENTED)
if(NOT tarvo_fuzz_instrumented)
  target_compile_options(tarvo_objects PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  set_property(GLOBAL PROPERTY TARVO_FUZZ_INSTRUMENTED ON)
endif()
