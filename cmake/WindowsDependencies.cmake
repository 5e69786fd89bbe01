# The libraries of a Windows cross-build. Debian ships Boost and GoogleTest for the host
# only, so the header-only parts come from the host's headers and the rest is compiled here.

# Boost: the host's headers through a folder that holds nothing but a `boost` link, so the
# target compiler never sees the rest of the host's include folder.
set(SELVANO_HOST_BOOST_DIR "/usr/include" CACHE PATH "Folder holding the host's boost/ headers")
set(boost_link_dir "${CMAKE_BINARY_DIR}/boost-headers")
file(MAKE_DIRECTORY "${boost_link_dir}")
file(CREATE_LINK "${SELVANO_HOST_BOOST_DIR}/boost" "${boost_link_dir}/boost" SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${boost_link_dir}")
# Asio's sockets are Winsock's.
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# Boost.URL: its headers carry its sources; one translation unit builds the library. One of
# those sources includes <iostream> without using it, and the stream initialiser that comes
# with that header would link the standard streams into the .exe (about 130 KB): the header's
# guard, set beforehand, leaves it out.
set(boost_url_source "${CMAKE_BINARY_DIR}/boost_url.cpp")
file(CONFIGURE OUTPUT "${boost_url_source}"
     CONTENT "#define _GLIBCXX_IOSTREAM 1\n#include <boost/url/src.hpp>\n")
add_library(selvano_boost_url STATIC "${boost_url_source}")
target_link_libraries(selvano_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS selvano_boost_url)

# zlib: the static library, so that the .exe does not need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# GoogleTest, built for the target from Debian's sources.
if(SELVANO_BUILD_TESTS)
  set(SELVANO_GOOGLETEST_DIR "/usr/src/googletest/googletest" CACHE PATH "GoogleTest's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${SELVANO_GOOGLETEST_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
