# cpack -G DEB: one package for each install component, named as Debian
# names them; their library dependencies from dpkg-shlibdeps, those on one
# another exact. scripts/package-deb.sh builds them from a tree configured
# for /usr.
set(CPACK_PACKAGE_NAME meps)
set(CPACK_PACKAGE_VENDOR "MEPS")
set(CPACK_PACKAGE_CONTACT "MEPS developers <meps@example.org>")
# Each package's description carries its own summary line; a common one
# would come first in all of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE meps)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds our own libraries in the build tree; the exact
# dependencies on their packages are the components' own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# meps_package(<component> <package> SECTION <section> [ARCH all]
#              [DEPENDS <components>...] [CONTROL <files>...]
#              [LINTIAN_OVERRIDES <file>] DESCRIPTION <summary> <lines>...)
set(MEPS_PACKAGED_COMPONENTS)
function(meps_package component package)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SECTION;ARCH;LINTIAN_OVERRIDES" "DEPENDS;CONTROL;DESCRIPTION")
  string(TOUPPER ${component} key)
  list(JOIN arg_DESCRIPTION "\n" description)
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${description}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${key}_DEPENDS ${arg_DEPENDS} PARENT_SCOPE)
  if(arg_ARCH)
    set(CPACK_DEBIAN_${key}_PACKAGE_ARCHITECTURE ${arg_ARCH} PARENT_SCOPE)
  endif()
  # An empty list would leave the package the common control files.
  if(arg_CONTROL)
    set(CPACK_DEBIAN_${key}_PACKAGE_CONTROL_EXTRA ${arg_CONTROL} PARENT_SCOPE)
  endif()
  set(MEPS_PACKAGED_COMPONENTS ${MEPS_PACKAGED_COMPONENTS} ${component} PARENT_SCOPE)
  # What Debian asks of every package: its copyright and its changelog.
  if(MEPS_DEBIAN_PACKAGE)
    install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    if(arg_LINTIAN_OVERRIDES)
      install(FILES ${arg_LINTIAN_OVERRIDES} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
              RENAME ${package} COMPONENT ${component})
    endif()
  endif()
endfunction()

if(MEPS_DEBIAN_PACKAGE)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
endif()

# The shared libraries' packages: an ldconfig trigger rather than the calls
# to ldconfig that CPack would put into postinst and postrm.
set(ldconfig_scripts packaging/debian/triggers packaging/debian/postinst packaging/debian/postrm)
list(TRANSFORM ldconfig_scripts PREPEND ${PROJECT_SOURCE_DIR}/)
set(shared_library CONTROL ${ldconfig_scripts}
                   LINTIAN_OVERRIDES packaging/debian/ldconfig.lintian-overrides)

meps_package(filter libmeps0 SECTION libs ${shared_library} DESCRIPTION
  "import filter for Tavro MOSAIC-WERK bitmap EPS files"
  "MEPS reads the bitmap EPS files of the raster paint program Tavro MOSAIC-WERK"
  "(version 7 and later) without a PostScript interpreter. This package holds"
  "the filter library libmeps and its host library libvmxflt, which a program"
  "links to make the records the filter fills.")
if(NOT WIN32)
  # A data package of its own: the MIME type's file keeps its name whatever
  # the libraries' SONAMEs, and the tool and every loader need it.
  meps_package(common meps-common SECTION graphics ARCH all DESCRIPTION
    "MIME type of Tavro MOSAIC-WERK bitmap EPS files"
    "The shared MIME-info entry image/x-mosaic-werk-eps, by which desktops, GIO"
    "and Qt tell the files of the paint program Tavro MOSAIC-WERK from other EPS"
    "files and hand them to the MEPS tool, thumbnailer and image loaders.")
endif()
set(dev_depends filter)
if(TARGET meps_read)
  meps_package(read libmeps-read0 SECTION libs DEPENDS filter ${shared_library} DESCRIPTION
    "library reading Tavro MOSAIC-WERK bitmap EPS files into pictures"
    "libmeps-read reads the bitmap EPS files of the paint program Tavro"
    "MOSAIC-WERK through the MEPS filter, which it loads at run time: a picture"
    "in RGB, grey or bilevel rows with CMYK turned into sRGB, the file's extras"
    "and its placement on the page, and thumbnails. The meps tool and the"
    "toolkits' image loaders read through it.")
  # Without Ghostscript's CMYK profile, CMYK files need a profile named.
  set(CPACK_DEBIAN_READ_PACKAGE_RECOMMENDS "libgs-common")
  list(APPEND dev_depends read)
endif()
meps_package(dev libmeps-dev SECTION libdevel DEPENDS ${dev_depends} DESCRIPTION
  "development files for the MEPS filter and reading library"
  "Headers, linker names, the CMake package MEPS and the pkg-config files meps"
  "and meps-read, for building programs on the MEPS filter libmeps, its host"
  "library libvmxflt and the reading library libmeps-read, which read the"
  "bitmap EPS files of the paint program Tavro MOSAIC-WERK.")
if(TARGET meps_tool)
  meps_package(tool meps SECTION graphics DEPENDS read common DESCRIPTION
    "convert Tavro MOSAIC-WERK bitmap EPS files and make their thumbnails"
    "meps shows what a bitmap EPS file of the paint program Tavro MOSAIC-WERK"
    "holds and converts it to PNG, TIFF, JPEG or Netpbm without a PostScript"
    "interpreter. The package also holds its manual page, bash completion and"
    "a thumbnailer entry through which file managers show such files.")
endif()
if(TARGET pixbufloader_meps)
  # gdk-pixbuf renews its loader cache when a file in its loader folder
  # comes or goes; configuring the package asks again, once libmeps-read,
  # perhaps unpacked later, is there for the loader to load.
  pkg_get_variable(MEPS_SYSTEM_PIXBUF_MODULEDIR gdk-pixbuf-2.0 gdk_pixbuf_moduledir)
  configure_file(packaging/debian/gdk-pixbuf-loader.triggers.in
                 ${PROJECT_BINARY_DIR}/gdk-pixbuf-loader/triggers @ONLY)
  meps_package(gdk_pixbuf gdk-pixbuf-loader-meps SECTION graphics DEPENDS read common
    CONTROL ${PROJECT_BINARY_DIR}/gdk-pixbuf-loader/triggers DESCRIPTION
    "gdk-pixbuf loader for Tavro MOSAIC-WERK bitmap EPS files"
    "Lets GTK programs, their file choosers and gdk-pixbuf-thumbnailer open the"
    "bitmap EPS files of the paint program Tavro MOSAIC-WERK through"
    "libmeps-read, at full size or smaller.")
endif()
foreach(qt 5 6)
  if(TARGET meps_qt${qt}_plugin)
    meps_package(qt${qt} qt${qt}-image-formats-plugin-meps SECTION graphics DEPENDS read common
      DESCRIPTION
      "Qt ${qt} image plugin for Tavro MOSAIC-WERK bitmap EPS files"
      "Lets Qt ${qt} programs read the bitmap EPS files of the paint program Tavro"
      "MOSAIC-WERK with QImageReader through libmeps-read: the whole picture, a"
      "part of it or either at a smaller size.")
  endif()
endforeach()
if(TARGET file_meps)
  meps_package(gimp gimp-plugin-meps SECTION graphics DEPENDS read DESCRIPTION
    "GIMP plug-in for Tavro MOSAIC-WERK bitmap EPS files"
    "Lets GIMP 2.10 open the bitmap EPS files of the paint program Tavro"
    "MOSAIC-WERK through libmeps-read, without a PostScript interpreter: the"
    "picture at its own size and resolution, its clipping path as a path and"
    "its duotone block as a parasite. Other EPS files still open through GIMP's"
    "PostScript plug-in.")
endif()
if(TARGET vips_meps)
  # libvips lists its module folder when it starts: nothing to renew.
  meps_package(vips libvips-module-meps SECTION graphics DEPENDS read DESCRIPTION
    "libvips loader for Tavro MOSAIC-WERK bitmap EPS files"
    "Lets libvips, its programs vips, vipsthumbnail and vipsheader, and every"
    "program on libvips read the bitmap EPS files of the paint program Tavro"
    "MOSAIC-WERK through libmeps-read: the whole picture or a smaller one, with"
    "its resolution, its CMYK profile and its clipping path.")
endif()
set(CPACK_COMPONENTS_ALL ${MEPS_PACKAGED_COMPONENTS})

include(CPack)

if(MEPS_BUILD_TESTS)
  list(JOIN MEPS_PACKAGED_COMPONENTS "|" components)
  add_test(NAME package_components
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DWORK_DIR=${PROJECT_BINARY_DIR}/package_components "-DCOMPONENTS=${components}"
            -P ${PROJECT_SOURCE_DIR}/tests/package_components.cmake)
endif()
