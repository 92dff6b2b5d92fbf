# For the install checks run with cmake -P: installs the build in
# build_dir under a new prefix, and fails unless the file at relative_path
# below it came with the install, removing the prefix then.
function(meps_install_to_prefix build_dir prefix relative_path)
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build_dir}" --prefix "${prefix}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  if(NOT EXISTS "${prefix}/${relative_path}")
    file(REMOVE_RECURSE "${prefix}")
    message(FATAL_ERROR "the install put nothing at ${prefix}/${relative_path}")
  endif()
endfunction()
