# What `cmake --install` puts where, by component:
#   lib     the shared library and its soname link            (libinkband0)
#   dev     header, unversioned link, pkg-config, CMake files  (libinkband-dev)
#   tools   the inkband command                                (inkband)
#   driver  the CUPS filter, PPD generator and PPD files       (printer-driver-inkband)
#   printerapp  the driverless printer application and its unit (inkband-printer-app)
# Every destination is relative to the prefix, so that a staged install
# (DESTDIR, or --prefix at install time) and the packages all work.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS inkband EXPORT inkbandTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/inkband DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# CMake: find_package(inkband) gives the imported target inkband::inkband.
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/inkband)
install(EXPORT inkbandTargets NAMESPACE inkband:: DESTINATION ${cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/inkbandConfig.cmake.in
  ${PROJECT_BINARY_DIR}/inkbandConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/inkbandConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/inkbandConfig.cmake ${PROJECT_BINARY_DIR}/inkbandConfigVersion.cmake
  DESTINATION ${cmake_dir} COMPONENT dev)

# pkg-config: paths relative to the .pc file, so that the tree can move.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(cmake/inkband.pc.in ${PROJECT_BINARY_DIR}/inkband.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/inkband.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The licence of a plain install; each package carries its own copyright file.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
if(INKBAND_TOOLS)
  include(${CMAKE_CURRENT_LIST_DIR}/Manpages.cmake)
endif()
