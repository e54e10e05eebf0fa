# What a Windows build adds: programs and plug-ins that need no MinGW DLL beside them, and
# plug-ins whose export tables hold exactly the interface's names at its ordinals.

enable_language(RC)

# libgcc, libstdc++ and winpthread linked in: a plug-in dropped beside the programs, or the
# programs copied elsewhere, need nothing else.
add_link_options(-static -static-libgcc -static-libstdc++)
# No "lib" prefix on the import archives of programs we never link against.
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

# The export table of a plug-in from the interface's .def (plugin-api/): 32-bit __stdcall names
# lose their "@n" with --kill-at; the 64-bit build has no such decoration, so it is taken off.
function(quorvel_plugin_exports target suffix omit)
  if(suffix STREQUAL ".qvp")
    set(def ${PROJECT_SOURCE_DIR}/plugin-api/qvplugin.def)
  else()
    set(def ${PROJECT_SOURCE_DIR}/plugin-api/susie.def)
  endif()
  file(STRINGS ${def} lines)
  set(text "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[A-Za-z]+" name "${line}")
    if(name AND NOT name STREQUAL "EXPORTS" AND name IN_LIST omit)
      continue()
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      string(REGEX REPLACE "^([A-Za-z]+)@[0-9]+ " "\\1 " line "${line}")
    endif()
    string(APPEND text "${line}\n")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
  target_sources(${target} PRIVATE ${out})
  target_link_options(${target} PRIVATE -Wl,--kill-at)
endfunction()

# The cross-built libtiff is a static archive with JPEG and Deflate compression in it: whoever
# links it links those too. Found here once, the targets serve every folder below.
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
# giflib through CMake's own module; libwebp through the package its build installs, whose
# targets name Threads::Threads without finding it. webp.spi links the decoding library alone,
# the tests the encoding one too.
find_package(GIF REQUIRED)
find_package(Threads REQUIRED)
find_package(WebP CONFIG REQUIRED)

# M_PI and friends, which the tests' picture drawing uses, are behind this switch there.
add_compile_definitions(_USE_MATH_DEFINES)

# The icon of the About boxes and of the dialog program, drawn at build time by our own layout
# (ui/icongen.cpp) as an icon file for the resource scripts. The drawing tool runs on the
# building machine, so it is compiled there with the machine's own compiler and libpng.
find_program(QV_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(QV_ICON_TOOL ${CMAKE_BINARY_DIR}/host/qv_icongen)
set(QUORVEL_ICO ${CMAKE_BINARY_DIR}/generated/quorvel.ico)
# It needs the placement rule alone of the engine.
set(QV_ICON_TOOL_SOURCES ${PROJECT_SOURCE_DIR}/engine/placement.cpp ${PROJECT_SOURCE_DIR}/ui/icongen.cpp
  ${PROJECT_SOURCE_DIR}/platform/posix.cpp ${PROJECT_SOURCE_DIR}/platform/whole.cpp
  ${PROJECT_SOURCE_DIR}/platform/selfpath.cpp)
add_custom_command(OUTPUT ${QV_ICON_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${QV_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/engine
    -I${PROJECT_SOURCE_DIR}/plugin-api -I${PROJECT_SOURCE_DIR}/platform
    -I${CMAKE_BINARY_DIR}/generated ${QV_ICON_TOOL_SOURCES} -lpng -ldl -o ${QV_ICON_TOOL}
  DEPENDS ${QV_ICON_TOOL_SOURCES}
  COMMENT "Building the icon tool for this machine")
add_custom_command(OUTPUT ${QUORVEL_ICO}
  COMMAND ${QV_ICON_TOOL} ${CMAKE_BINARY_DIR}/host/icon.png ${CMAKE_BINARY_DIR}/host/icon.inc
    ${QUORVEL_ICO}
  DEPENDS ${QV_ICON_TOOL}
  COMMENT "Drawing the icon")
add_custom_target(quorvel_icon DEPENDS ${QUORVEL_ICO})
