# halvex_warnings: an interface target every component links to get the
# project's warning set.
add_library(halvex_warnings INTERFACE)
target_compile_options(halvex_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(HALVEX_WERROR)
  target_compile_options(halvex_warnings INTERFACE -Werror)
endif()
