# What the loader's tests run gdk-pixbuf with: a loaders cache of the
# system's modules and the built one, and a MIME database that knows the
# paint program's files, as GIO sniffs for gdk-pixbuf.
#   cmake -DQUERY_LOADERS=... -DUPDATE_MIME=... -DMODULE=... -DSYSTEM_MODULEDIR=...
#         -DMIME_XML=... -DOUT=... -P make_test_env.cmake
file(GLOB system_modules "${SYSTEM_MODULEDIR}/*.so")
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/share/mime/packages")
include("${CMAKE_CURRENT_LIST_DIR}/query_loaders.cmake")
execute_process(COMMAND ${query_loaders} ${system_modules} "${MODULE}"
                OUTPUT_FILE "${OUT}/loaders.cache" COMMAND_ERROR_IS_FATAL ANY)
file(COPY "${MIME_XML}" DESTINATION "${OUT}/share/mime/packages")
execute_process(COMMAND "${UPDATE_MIME}" "${OUT}/share/mime" COMMAND_ERROR_IS_FATAL ANY)
