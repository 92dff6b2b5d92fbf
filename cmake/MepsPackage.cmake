# cpack -G DEB: one package with the libraries, the tool, the headers and
# the desktop files; its library dependencies from dpkg-shlibdeps.
# scripts/package-deb.sh builds it from a tree configured for /usr.
set(CPACK_PACKAGE_NAME meps)
set(CPACK_PACKAGE_VENDOR "MEPS")
set(CPACK_PACKAGE_CONTACT "MEPS developers <meps@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import filter for Tavro MOSAIC-WERK bitmap EPS files")
set(CPACK_PACKAGE_DESCRIPTION
    "MEPS reads the bitmap EPS files of the raster paint program Tavro MOSAIC-WERK\n"
    "(version 7 and later) without a PostScript interpreter. The package holds the\n"
    "filter library libmeps, its host library libvmxflt, their headers, and meps,\n"
    "a command-line tool that converts such files to PNG, TIFF, JPEG and Netpbm\n"
    "and makes file-manager thumbnails of them.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file, and an ldconfig trigger rather than the calls to ldconfig
# that CPack would put into postinst and postrm.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
                                       ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
                                       ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The tool's default CMYK profile is Ghostscript's; without it, convert asks
# for --cmyk-profile.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgs-common")
set(CPACK_STRIP_FILES ON)

# What Debian asks of every package: its copyright and its changelog,
# compressed reproducibly.
if(MEPS_DEBIAN_PACKAGE)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc})
endif()

include(CPack)
