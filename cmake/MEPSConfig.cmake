# find_package(MEPS): MEPS::meps, the filter (FilterEntry), which brings
# MEPS::vmxflt, the host library that makes the records; the headers are
# <meps/fltclipdata.h>, <meps/vmxflt.h> and <meps/extras_layout.h>. On
# Linux also MEPS::read, the reading library of <meps/read.h>.
include("${CMAKE_CURRENT_LIST_DIR}/MEPSTargets.cmake")
