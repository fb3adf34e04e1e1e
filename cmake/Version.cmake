# The release number is set once, in the top project() call. The public header
# carries it as literals so that it compiles on its own; configuration stops
# when the two disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/inkband/output.h version_lines
     REGEX "^#define INKBAND_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(line ${version_lines})
  if(line MATCHES "^#define INKBAND_VERSION_([A-Z]+) +\"?([0-9.]+)\"?")
    set(header_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
set(from_header "${header_MAJOR}.${header_MINOR}.${header_PATCH}")
if(NOT from_header STREQUAL PROJECT_VERSION OR NOT header_STRING STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/inkband/output.h says version ${from_header} (string "
                      "\"${header_STRING}\"), the project says ${PROJECT_VERSION}: update the header")
endif()
