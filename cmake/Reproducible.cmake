# Reproducible binaries: the same sources give the same bytes, whichever folder they are built
# in and whenever.
#
#   -ffile-prefix-map   (every build type but Debug) the source and build folders are recorded
#                       as "." and "build" wherever the compiler would note a path (__FILE__,
#                       debug information), so no path of the build machine ends up inside.
#   archives            static libraries are written in ar's deterministic mode (D): members
#                       without time stamps, owners or modes.
#   --no-insert-timestamp  (Windows) the linker leaves the PE header's TimeDateStamp and the
#                       export directory's time stamp at 0 instead of the link time.
#   --disable-auto-image-base  (Windows) a DLL's preferred load address is the linker's fixed
#                       default, not one hashed from the output file's path, which would make
#                       the same DLL linked in another folder differ.
#
# The plug-in files of every format are also stripped (-s) outside Debug builds; see
# halvenor_add_plugin_file in cmake/PluginModule.cmake.
add_compile_options(
  "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
  "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")

if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp -Wl,--disable-auto-image-base)
endif()
