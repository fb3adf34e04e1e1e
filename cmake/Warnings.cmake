# The one warning list of the project, applied to every target that links it.
add_library(inkband_warnings INTERFACE)
target_compile_options(inkband_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string concatenation at -O3 as overlapping memcpy
  # (a false positive fixed in GCC 13).
  target_compile_options(inkband_warnings INTERFACE -Wno-restrict)
endif()
if(INKBAND_WERROR)
  target_compile_options(inkband_warnings INTERFACE -Werror)
endif()
