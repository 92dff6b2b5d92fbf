# What the loader's tests run gdk-pixbuf with: a loaders cache of the
# system's modules and the built one, and a MIME database that knows the
# paint program's files, as GIO sniffs for gdk-pixbuf.
#   cmake -DQUERY_LOADERS=... -DUPDATE_MIME=... -DMODULE=... -DSYSTEM_MODULEDIR=...
#         -DMIME_XML=... -DOUT=... -P make_test_env.cmake
file(GLOB system_modules "${SYSTEM_MODULEDIR}/*.so")
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/share/mime/packages")
# A sanitized module loads in gdk-pixbuf's own program only with the
# sanitizer's runtime (PRELOAD) preloaded into it.
set(query_loaders "${QUERY_LOADERS}")
if(PRELOAD)
  set(query_loaders "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${PRELOAD}" ASAN_OPTIONS=detect_leaks=0
                    "${QUERY_LOADERS}")
endif()
execute_process(COMMAND ${query_loaders} ${system_modules} "${MODULE}"
                OUTPUT_FILE "${OUT}/loaders.cache" COMMAND_ERROR_IS_FATAL ANY)
file(COPY "${MIME_XML}" DESTINATION "${OUT}/share/mime/packages")
execute_process(COMMAND "${UPDATE_MIME}" "${OUT}/share/mime" COMMAND_ERROR_IS_FATAL ANY)
