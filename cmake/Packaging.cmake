# Debian packages with CPack: `cpack -G DEB` in a build folder (or
# scripts/package.sh) writes one .deb per component of cmake/Install.cmake.
# Package names follow Debian's: the library by its soname, the driver as
# printer drivers are named.
set(INKBAND_DEB_PACKAGES
  lib:libinkband0 dev:libinkband-dev tools:inkband driver:printer-driver-inkband
  printerapp:inkband-printer-app data:inkband-data)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME inkband)
set(CPACK_PACKAGE_VENDOR "inkband developers")
set(CPACK_PACKAGE_CONTACT "inkband developers <inkband@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools link the library of this very build, which no installed package
# knows yet: dpkg-shlibdeps finds it here and the component dependency names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENT_DEV_DEPENDS lib)
# Everything that separates colour reads the built-in colour tables.
set(CPACK_COMPONENT_TOOLS_DEPENDS lib data)
set(CPACK_COMPONENT_DRIVER_DEPENDS lib data)
set(CPACK_COMPONENT_PRINTERAPP_DEPENDS lib data)
# The table file is the same on every architecture (little-endian by format).
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
# The test page's labels are set in DejaVu Sans.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION text)
set(CPACK_DEBIAN_DRIVER_PACKAGE_DEPENDS "cups-filters, ghostscript")
set(CPACK_DEBIAN_DRIVER_PACKAGE_ENHANCES "cups")
set(CPACK_DEBIAN_PRINTERAPP_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PRINTERAPP_PACKAGE_DEPENDS "ghostscript")

set(CPACK_DEBIAN_LIB_DESCRIPTION "raster output module for inkjet printers
inkband turns a host's raster rows, packed as 1, 2 or 4-bit ink planes, into
an inkjet printer's command stream: run-length coded line records in raster
blocks, plane selections and vertical skips, through a C interface of
fourteen functions.

This package contains the shared library.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "raster output module for inkjet printers - development files
inkband turns a host's raster rows, packed as 1, 2 or 4-bit ink planes, into
an inkjet printer's command stream.

This package contains the C header, the pkg-config file, the CMake package
files and the library's manual page.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "print images through the inkband module and read printer streams back
The inkband command renders pictures into the ink planes of a print mode,
drives the inkband module as a printer driver's host does, and writes the
printer stream. It also turns such a stream back into tables and pictures,
so that a job can be checked without a printer.")
set(CPACK_DEBIAN_DRIVER_DESCRIPTION "CUPS driver for inkjet printers driven by the inkband module
The rastertoinkband filter turns CUPS raster into the printer stream through
the inkband module; the PPD files offer each printer class's page sizes,
resolutions, inks and qualities.")

set(CPACK_DEBIAN_DATA_DESCRIPTION "colour tables of the inkband tools, driver and printer application
The built-in ink model's colour tables for every print mode and rendering
intent, built with the program's own separation, so that a job starts
printing colour at once.")

set(CPACK_DEBIAN_PRINTERAPP_DESCRIPTION "driverless IPP Everywhere printer for inkjet printers driven by inkband
inkband-printer-app is a small IPP server that any client prints to without a
driver or a PPD file (CUPS with a driverless queue, macOS, Windows, phones).
It turns PDF, JPEG, PNG, PWG and Apple raster jobs into the printer stream
through the inkband module, with one driver per printer class.")

set(cpack_components)
foreach(entry ${INKBAND_DEB_PACKAGES})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 component)
  list(GET parts 1 package)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  list(APPEND cpack_components ${component})
  # Debian wants a copyright file and a changelog in every package's doc folder.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(CPACK_COMPONENTS_ALL ${cpack_components})

# gzip -n: no name or time stamp in the header, so the file is reproducible.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(inkband_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

# Debian libraries have ldconfig run through a dpkg trigger; CPack writes
# maintainer scripts that call it instead, so the library's package is
# rebuilt with the trigger in their place once CPack has written it.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebLdconfigTrigger.cmake)
set(CPACK_INKBAND_LIB_PACKAGE libinkband0)

include(CPack)
