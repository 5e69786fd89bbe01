# selvano_add_test(NAME SOURCES... LIBS...): one GoogleTest executable, registered with CTest.
# A cross-build lists a test's cases when CTest runs (through the emulator), not while
# building, so building needs no emulator.
if(CMAKE_CROSSCOMPILING)
  set(selvano_discovery_mode PRE_TEST)
else()
  set(selvano_discovery_mode POST_BUILD)
endif()

# Every unit test executable, so that running only the unit tests builds only what they need.
add_custom_target(unit_tests)

function(selvano_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main selvano_warnings)
  add_dependencies(unit_tests ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${selvano_discovery_mode})
endfunction()
