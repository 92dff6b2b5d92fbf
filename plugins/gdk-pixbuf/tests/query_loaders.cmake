# For the scripts run with cmake -P: query_loaders, the command that runs
# gdk-pixbuf-query-loaders (QUERY_LOADERS). A sanitized module loads in
# gdk-pixbuf's own program only with the sanitizer's runtime (PRELOAD)
# preloaded into it.
set(query_loaders "${QUERY_LOADERS}")
if(PRELOAD)
  set(query_loaders "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${PRELOAD}" ASAN_OPTIONS=detect_leaks=0
                    "${QUERY_LOADERS}")
endif()
