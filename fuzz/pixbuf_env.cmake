# The loaders cache and MIME database the pixbuf target runs gdk-pixbuf
# with: the module this build made and no other, made by the loader tests'
# script. gdk-pixbuf's programs are not sanitized, so a sanitized module
# loads in them only with the sanitizer's runtime preloaded.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_get_variable(query_loaders gdk-pixbuf-2.0 gdk_pixbuf_query_loaders)
find_program(MEPS_UPDATE_MIME_DATABASE update-mime-database REQUIRED)

meps_sanitizer_runtime(preload)

set(pixbuf_env_dir ${CMAKE_CURRENT_BINARY_DIR}/pixbuf-env)
add_custom_command(
  OUTPUT ${pixbuf_env_dir}/loaders.cache
  COMMAND ${CMAKE_COMMAND} -DQUERY_LOADERS=${query_loaders} -DPRELOAD=${preload}
          -DUPDATE_MIME=${MEPS_UPDATE_MIME_DATABASE} -DMODULE=$<TARGET_FILE:pixbufloader_meps>
          -DSYSTEM_MODULEDIR=${pixbuf_env_dir}/no-system-modules
          -DMIME_XML=${PROJECT_SOURCE_DIR}/desktop/meps.xml -DOUT=${pixbuf_env_dir}
          -P ${PROJECT_SOURCE_DIR}/plugins/gdk-pixbuf/tests/make_test_env.cmake
  DEPENDS pixbufloader_meps ${PROJECT_SOURCE_DIR}/desktop/meps.xml
          ${PROJECT_SOURCE_DIR}/plugins/gdk-pixbuf/tests/make_test_env.cmake
          ${PROJECT_SOURCE_DIR}/plugins/gdk-pixbuf/tests/query_loaders.cmake
  VERBATIM)
add_custom_target(fuzz_pixbuf_env DEPENDS ${pixbuf_env_dir}/loaders.cache)
