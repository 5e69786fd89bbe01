# Configures the project the way someone without a preset would (only CMAKE_BUILD_TYPE=Release),
# builds just its page, and fails when the page has a development loader. Run by CTest with
# -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...; the C++ code is not built.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring a plain release build failed")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" --target selvano_frontend
  RESULT_VARIABLE built OUTPUT_QUIET)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the page of a plain release build failed")
endif()

file(READ "${WORK_DIR}/frontend/static/index.html" page)
string(REGEX MATCH "var devScript = ([^;]*);" loader "${page}")
set(dev_script "${CMAKE_MATCH_1}")
if(NOT loader)
  message(FATAL_ERROR "the page's script loader was not found in ${WORK_DIR}/frontend/static/index.html")
endif()
if(NOT dev_script STREQUAL "\"\"")
  message(FATAL_ERROR "a plain release build's page has a development loader: devScript = ${dev_script}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
