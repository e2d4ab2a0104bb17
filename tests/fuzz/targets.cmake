# libFuzzer targets, one per parser that reads outside input. scripts/fuzz
# hooks this file into the program's own project (CMAKE_PROJECT_tavolin_INCLUDE)
# and builds with clang and -fsanitize=fuzzer-no-link,address,undefined, so
# the parsers themselves are instrumented too.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(src IN LISTS fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE tavolin_program)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # Hooked in before the project sets its language level.
  set_target_properties(${name} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
  list(APPEND fuzz_targets ${name})
endforeach()
add_custom_target(fuzz_targets DEPENDS ${fuzz_targets})
