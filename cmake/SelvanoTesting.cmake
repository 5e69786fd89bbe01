# selvano_add_test(NAME SOURCES... LIBS... [GROUP group]): one GoogleTest executable,
# registered with CTest; a group's tests carry its name as their label and build together
# as the target <group>_unit_tests (the ThreadSanitizer preset runs the http group).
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
  cmake_parse_arguments(ARG "" "GROUP" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main selvano_warnings)
  add_dependencies(unit_tests ${name})
  if(ARG_GROUP)
    if(NOT TARGET ${ARG_GROUP}_unit_tests)
      add_custom_target(${ARG_GROUP}_unit_tests)
    endif()
    add_dependencies(${ARG_GROUP}_unit_tests ${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${selvano_discovery_mode}
                         PROPERTIES LABELS ${ARG_GROUP})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${selvano_discovery_mode})
  endif()
endfunction()
