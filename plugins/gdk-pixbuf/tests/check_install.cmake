# Installs the build under a new prefix and has gdk-pixbuf-query-loaders
# load the module from gdk-pixbuf's module folder there: the folder is
# right and the module finds libmeps-read from it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DMODULEDIR=... -DQUERY_LOADERS=... [-DPRELOAD=...]
#         -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(module "${PREFIX}/${MODULEDIR}/libpixbufloader-meps.so")
if(NOT EXISTS "${module}")
  message(FATAL_ERROR "no module at ${module}")
endif()
# A sanitized module loads in gdk-pixbuf's own program only with the
# sanitizer's runtime (PRELOAD) preloaded into it.
set(query_loaders "${QUERY_LOADERS}")
if(PRELOAD)
  set(query_loaders "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${PRELOAD}" ASAN_OPTIONS=detect_leaks=0
                    "${QUERY_LOADERS}")
endif()
execute_process(COMMAND ${query_loaders} "${module}" OUTPUT_VARIABLE cache ERROR_VARIABLE err)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT cache MATCHES "\"meps\" [0-9]+ [^\n]*\n\"image/x-mosaic-werk-eps\"")
  message(FATAL_ERROR "gdk-pixbuf-query-loaders did not load ${module}: ${err}")
endif()
