# Installs the build under a new prefix and runs the plug-in from GIMP's
# plug-in folder there: the folder is right and the plug-in finds
# libmeps-read from it. Started by hand, a plug-in says that GIMP must run
# it, which it can say only once its libraries have loaded.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPLUGIN_DIR=... -P check_install.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/InstallToPrefix.cmake")
meps_install_to_prefix("${BUILD_DIR}" "${PREFIX}" "${PLUGIN_DIR}/file-meps")
set(plugin "${PREFIX}/${PLUGIN_DIR}/file-meps")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${plugin}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
execute_process(COMMAND readelf -d "${plugin}" OUTPUT_VARIABLE dynamic)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT "${out}${err}" MATCHES "GIMP plug-in")
  message(FATAL_ERROR "${plugin} did not start: ${out}${err}")
endif()
if(NOT dynamic MATCHES "RUNPATH[^\n]*\\$ORIGIN/")
  message(FATAL_ERROR "${plugin} has no run path relative to its folder:\n${dynamic}")
endif()
