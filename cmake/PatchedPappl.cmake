# PAPPL for the printer app. Debian's libpappl 1.3.1 can run two jobs of a
# printer at once, hangs a streamed raster job whose page ends early, and
# prints on the default paper a job that asks for paper the printer has not
# (packaging/pappl/*.patch tell how), so the app links Debian's source of
# PAPPL built with those patches: scripts/pappl.sh builds it once into
# INKBAND_PAPPL_CACHE, in a folder named after the patches and the script, and
# the app links it statically. Its package then needs PAPPL's dependencies
# only, not a patched libpappl from Debian.
#
# Defines the target inkband_pappl: that build, or Debian's libpappl-dev when
# INKBAND_PATCHED_PAPPL is off (the app then has those faults).
# INKBAND_PAPPL_CC and INKBAND_PAPPL_FLAGS, when set, build it with that
# compiler and those flags (the fuzzers' instrumentation), in a folder of its
# own: they are part of its name.
option(INKBAND_PATCHED_PAPPL "Link the printer app with PAPPL built from Debian's source with packaging/pappl's patches" ON)

function(inkband_default_pappl_cache out)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${out} "$ENV{XDG_CACHE_HOME}/inkband" PARENT_SCOPE)
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(${out} "$ENV{HOME}/.cache/inkband" PARENT_SCOPE)
  else()
    set(${out} "${PROJECT_BINARY_DIR}/pappl-cache" PARENT_SCOPE)
  endif()
endfunction()

# The folder of the build that these patches and this script make.
function(inkband_patched_pappl_prefix cache out)
  file(GLOB patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/pappl/*.patch")
  set(inputs ${patches} "${PROJECT_SOURCE_DIR}/scripts/pappl.sh")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  set(hashes "")
  foreach(input IN LISTS inputs)
    file(SHA256 "${input}" hash)
    string(APPEND hashes "${hash}")
  endforeach()
  if(INKBAND_PAPPL_CC OR INKBAND_PAPPL_FLAGS)
    string(APPEND hashes "${INKBAND_PAPPL_CC}:${INKBAND_PAPPL_FLAGS}")
  endif()
  string(SHA256 key "${hashes}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${out} "${cache}/pappl-1.3.1-${key}" PARENT_SCOPE)
endfunction()

function(inkband_add_patched_pappl)
  inkband_default_pappl_cache(default_cache)
  set(INKBAND_PAPPL_CACHE "${default_cache}" CACHE PATH "Where scripts/pappl.sh keeps its builds of PAPPL")
  inkband_patched_pappl_prefix("${INKBAND_PAPPL_CACHE}" prefix)
  if(NOT EXISTS "${prefix}/.complete")
    message(STATUS "Building PAPPL from Debian's source with packaging/pappl's patches in ${prefix}")
    set(compiler_and_flags "")
    if(INKBAND_PAPPL_CC OR INKBAND_PAPPL_FLAGS)
      set(compiler_and_flags "${INKBAND_PAPPL_CC}" "${INKBAND_PAPPL_FLAGS}")
    endif()
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/pappl.sh" "${prefix}" ${compiler_and_flags}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "scripts/pappl.sh could not build PAPPL (see above). Run scripts/setup.sh first; "
                          "-DINKBAND_PATCHED_PAPPL=OFF links Debian's libpappl, which has the faults these patches mend.")
    endif()
  endif()
  # PAPPL's own link flags, less the library itself: its dependencies.
  execute_process(COMMAND "${PKG_CONFIG_EXECUTABLE}" --libs "${prefix}/lib/pkgconfig/pappl.pc"
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(REMOVE_ITEM flags "-L${prefix}/lib" -lpappl)
  add_library(inkband_pappl STATIC IMPORTED GLOBAL)
  set_target_properties(inkband_pappl PROPERTIES
    IMPORTED_LOCATION "${prefix}/lib/libpappl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include"
    INTERFACE_LINK_LIBRARIES "${flags}")
  set(INKBAND_PAPPL_DOC_DIR "${prefix}/share/doc/pappl" PARENT_SCOPE)
endfunction()

find_package(PkgConfig REQUIRED)
if(INKBAND_PATCHED_PAPPL)
  inkband_add_patched_pappl()
else()
  message(WARNING "INKBAND_PATCHED_PAPPL is off: the printer app links Debian's libpappl 1.3.1, "
                  "which can run two jobs of a printer at once, hangs a streamed raster job whose page "
                  "ends early and prints on the default paper a job asking for paper the printer has not")
  pkg_check_modules(PAPPL REQUIRED IMPORTED_TARGET pappl)
  add_library(inkband_pappl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(inkband_pappl INTERFACE PkgConfig::PAPPL)
endif()
