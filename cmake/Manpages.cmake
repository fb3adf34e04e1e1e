# Man pages: written in scdoc's plain-text form under docs/man/, turned into
# roff at build time and compressed as Debian installs them (gzip -n: no name
# or time stamp, so the file is the same in every build); each goes to the
# component of what it describes.
find_program(SCDOC scdoc)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc is needed for the man pages (bash scripts/setup.sh installs it)")
endif()

# page:component
set(INKBAND_MAN_PAGES inkband.1:tools inkband-ppd.1:driver rastertoinkband.8:driver libinkband.3:dev
    inkband-printer-app.1:printerapp)
set(man_outputs)
foreach(entry ${INKBAND_MAN_PAGES})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 page)
  list(GET parts 1 component)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2.roff\" && gzip -9 -n -c \"$2.roff\" > \"$2\"" ${SCDOC} ${source} ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND man_outputs ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
add_custom_target(inkband_man ALL DEPENDS ${man_outputs})
