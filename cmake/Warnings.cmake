# The one warning list of the project, applied to every target that links it.
add_library(inkband_warnings INTERFACE)
target_compile_options(inkband_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(INKBAND_WERROR)
  target_compile_options(inkband_warnings INTERFACE -Werror)
endif()
