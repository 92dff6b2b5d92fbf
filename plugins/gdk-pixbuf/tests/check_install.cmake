# Installs the build under a new prefix and has gdk-pixbuf-query-loaders
# load the module from gdk-pixbuf's module folder there: the folder is
# right and the module finds libmeps-read from it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DMODULEDIR=... -DQUERY_LOADERS=... [-DPRELOAD=...]
#         -P check_install.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/InstallToPrefix.cmake")
meps_install_to_prefix("${BUILD_DIR}" "${PREFIX}" "${MODULEDIR}/libpixbufloader-meps.so")
set(module "${PREFIX}/${MODULEDIR}/libpixbufloader-meps.so")
include("${CMAKE_CURRENT_LIST_DIR}/query_loaders.cmake")
execute_process(COMMAND ${query_loaders} "${module}" OUTPUT_VARIABLE cache ERROR_VARIABLE err)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT cache MATCHES "\"meps\" [0-9]+ [^\n]*\n\"image/x-mosaic-werk-eps\"")
  message(FATAL_ERROR "gdk-pixbuf-query-loaders did not load ${module}: ${err}")
endif()
