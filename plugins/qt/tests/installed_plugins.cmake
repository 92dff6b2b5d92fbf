# Installs the build under PREFIX; each plugin installed in its folder of
# PLUGIN_DIRS must find the installed libmeps-read by its run path, and
# pass its Qt version's tests of the examples.
string(REPLACE "|" ";" plugin_dirs "${PLUGIN_DIRS}")
string(REPLACE "|" ";" tests "${TESTS}")
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE status)
set(failure "")
if(NOT status EQUAL 0)
  set(failure "cmake --install failed")
endif()
foreach(plugin_dir test IN ZIP_LISTS plugin_dirs tests)
  if(failure)
    break()
  endif()
  if(NOT EXISTS ${PREFIX}/${plugin_dir}/eps_meps.so)
    set(failure "no ${PREFIX}/${plugin_dir}/eps_meps.so")
    break()
  endif()
  file(GET_RUNTIME_DEPENDENCIES LIBRARIES ${PREFIX}/${plugin_dir}/eps_meps.so
       RESOLVED_DEPENDENCIES_VAR resolved POST_INCLUDE_REGEXES "meps-read"
       POST_EXCLUDE_REGEXES ".*")
  list(FILTER resolved INCLUDE REGEX "libmeps-read")
  file(REAL_PATH "${resolved}" resolved)
  file(REAL_PATH ${PREFIX} prefix_path)
  if(NOT resolved MATCHES "^${prefix_path}/")
    set(failure "the installed plugin takes libmeps-read from '${resolved}'")
    break()
  endif()
  get_filename_component(plugin_path ${PREFIX}/${plugin_dir} DIRECTORY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                          QT_PLUGIN_PATH=${plugin_path} ${test} --gtest_filter=QtPluginExamples.*
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    set(failure "${test} against ${plugin_path}:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
