# Helpers for the project's own targets.

# Warnings as errors for the project's own code only.
function(meps_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnull-dereference -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
    # GCC 12 at -O3 takes std::string's operator+ for overlapping copies
    # (GCC bug 105329), which would fail every Release build.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()

# Registers a GoogleTest executable: each test on its own natively, the
# whole program as one test when it runs under an emulator. Extra arguments
# go to gtest_discover_tests. A test program keeps line tables alone, which
# a failure's backtrace needs: full debug information nearly doubles the
# time its GoogleTest macros take to compile.
function(meps_add_gtests target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
  endif()
endfunction()

# Code that needs none of the build's sanitizers, which make it compile four
# times as long: GoogleTest, and a test program that checks the programs it
# runs, which carry them.
function(meps_uninstrumented target)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# The AddressSanitizer runtime of this build, or empty: a sanitized module
# loads in a program that is not sanitized only with it preloaded.
function(meps_sanitizer_runtime result)
  set(runtime "")
  if(CMAKE_C_FLAGS MATCHES "-fsanitize=[^ ]*address")
    set(name libasan.so)
    if(CMAKE_C_COMPILER_ID STREQUAL "Clang")
      set(name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    endif()
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${name}
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${result} "${runtime}" PARENT_SCOPE)
endfunction()

# Installs a plugin of another program: in program_dir, that program's
# folder for it below its own prefix, at the same place below ours, so that
# an install to that program's prefix lands where it looks; from there the
# plugin finds libmeps-read by a run path. destination gets the folder,
# relative to the prefix.
function(meps_install_plugin target program_prefix program_dir component destination)
  file(RELATIVE_PATH folder "${program_prefix}" "${program_dir}")
  file(RELATIVE_PATH to_libdir "/${folder}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${folder} COMPONENT ${component}
                            LIBRARY DESTINATION ${folder} COMPONENT ${component})
  set(${destination} ${folder} PARENT_SCOPE)
endfunction()
