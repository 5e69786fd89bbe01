# Runs the Windows build's programs on a Linux host through Wine: `wine-run` in the build
# folder (used by CTest as the emulator and by the black-box tests) with a private prefix.
find_program(SELVANO_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(SELVANO_WINESERVER wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SELVANO_WINE AND SELVANO_WINESERVER)
  set(SELVANO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
else()
  message(STATUS "wine64 or wineserver not found: the Windows programs build, but their tests cannot run here")
endif()
