# 32-bit Windows, the programs' home platform. This kind of machine cannot run its code
# natively, so the build is checked (exports, record layouts) rather than run.
set(QV_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
