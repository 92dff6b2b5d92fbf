# Installs the build under a new prefix and has vips load a file through
# the module in libvips' module folder there: the folder is right and the
# module finds libmeps-read from it. libvips looks for modules in
# VIPSHOME/HOME_TAIL, so the folder must end in HOME_TAIL.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DMODULEDIR=... -DHOME_TAIL=... -DVIPS=... -DEXAMPLE=...
#         -P check_install.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/InstallToPrefix.cmake")
meps_install_to_prefix("${BUILD_DIR}" "${PREFIX}" "${MODULEDIR}/vips-meps.so")
set(folder "${PREFIX}/${MODULEDIR}")
string(LENGTH "${folder}" folder_length)
string(LENGTH "/${HOME_TAIL}" tail_length)
math(EXPR home_length "${folder_length} - ${tail_length}")
string(SUBSTRING "${folder}" ${home_length} -1 tail)
if(NOT tail STREQUAL "/${HOME_TAIL}")
  message(FATAL_ERROR "${folder} is not where libvips looks below a VIPSHOME (…/${HOME_TAIL})")
endif()
string(SUBSTRING "${folder}" 0 ${home_length} home)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env VIPSHOME=${home} "${VIPS}" copy "${EXAMPLE}"
                        "${PREFIX}/out.v"
                RESULT_VARIABLE result ERROR_VARIABLE err)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "vips did not read ${EXAMPLE} through ${folder}/vips-meps.so: ${err}")
endif()
