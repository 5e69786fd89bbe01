# selvano_warnings: the compiler warnings every target of ours links, errors when asked.
option(SELVANO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_library(selvano_warnings INTERFACE)
target_compile_options(selvano_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${SELVANO_WARNINGS_AS_ERRORS}>:-Werror>)
