# Cross-building for Windows with Debian's MinGW-w64 (-posix flavour: std::thread and friends).
# The including file sets QV_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${QV_MINGW_TRIPLET})
set(CMAKE_C_COMPILER ${QV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QV_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QV_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The image libraries and googletest are cross-built from Debian's sources into the build
# folder by scripts/install-deps windows; the MinGW sysroot gives zlib and the system headers.
get_filename_component(QV_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(QUORVEL_WINDOWS_DEPS ${QV_SOURCE_ROOT}/build/windows-deps/${QV_MINGW_TRIPLET}
  CACHE PATH "Prefix of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH ${QUORVEL_WINDOWS_DEPS} /usr/${QV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: every program and plug-in is one file that needs no MinGW DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
