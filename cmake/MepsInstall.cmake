# What cmake --install lays out: the libraries with their SONAMEs, the public
# headers, the CMake package, meps.pc and meps-read.pc, and on Linux the
# tool with its man page, shell completion, thumbnailer and MIME type.
include(CMakePackageConfigHelpers)
option(MEPS_DEBIAN_PACKAGE "Lay the install out as a Debian package (see scripts/package-deb.sh)" OFF)

# Each rule names its component, the package it goes in (MepsPackage.cmake):
# the libraries' SONAME files apart from what only a build needs.
install(TARGETS meps vmxflt EXPORT MEPSTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT filter
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT filter NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES host/fltclipdata.h host/vmxflt.h host/extras_layout.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/meps COMPONENT dev)
# The reading library loads the filter from its own folder, so both go in
# the library folder.
if(TARGET meps_read)
  set_target_properties(meps_read PROPERTIES EXPORT_NAME read)
  install(TARGETS meps_read EXPORT MEPSTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT read NAMELINK_COMPONENT dev)
  install(FILES read/include/meps/read.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/meps COMPONENT dev)
endif()

set(MEPS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MEPS)
install(EXPORT MEPSTargets NAMESPACE MEPS:: DESTINATION ${MEPS_CMAKE_DIR} COMPONENT dev)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MEPSConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES cmake/MEPSConfig.cmake ${PROJECT_BINARY_DIR}/MEPSConfigVersion.cmake
        DESTINATION ${MEPS_CMAKE_DIR} COMPONENT dev)

# meps.pc finds its prefix from its own folder, so that an install moved or
# made with --prefix elsewhere still describes itself.
set(MEPS_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH MEPS_PC_TO_PREFIX "/${MEPS_PC_DIR}" "/")
string(REGEX REPLACE "/$" "" MEPS_PC_TO_PREFIX "${MEPS_PC_TO_PREFIX}")
configure_file(cmake/meps.pc.in ${PROJECT_BINARY_DIR}/meps.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/meps.pc DESTINATION ${MEPS_PC_DIR} COMPONENT dev)
if(TARGET meps_read)
  configure_file(cmake/meps-read.pc.in ${PROJECT_BINARY_DIR}/meps-read.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/meps-read.pc DESTINATION ${MEPS_PC_DIR} COMPONENT dev)
endif()

if(NOT WIN32)
  set(man docs/meps.1)
  if(MEPS_DEBIAN_PACKAGE)
    # Debian keeps its manual pages compressed, reproducibly.
    set(man ${PROJECT_BINARY_DIR}/meps.1.gz)
    execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/meps.1 OUTPUT_FILE ${man}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES desktop/meps.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME meps COMPONENT tool)
  install(FILES desktop/meps.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers
          COMPONENT tool)
  # The MIME type is the tool's and the toolkits' loaders' alike.
  install(FILES desktop/meps.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          COMPONENT common)
endif()
