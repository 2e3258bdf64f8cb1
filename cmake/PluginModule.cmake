# halvenor_plugin_code(TARGET...): code that goes into a plug-in file is built without exception
# machinery (-fno-exceptions) and never calls the global operator new. Nothing then references
# the C++ runtime's exception allocator, so the statically linked runtime leaves out its
# emergency pool, which would otherwise be allocated on every load and never freed (a host that
# scans plug-ins loads and unloads them many times in its own process). Tests and tools that
# link the same libraries keep their exceptions: the option applies to the listed targets' own
# sources only.
function(halvenor_plugin_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endforeach()
endfunction()

# halvenor_add_plugin_file(TARGET OUTPUT_DIRECTORY DIR OUTPUT_NAME NAME SUFFIX SUFFIX
#                          SOURCES ... LINK ... [DEF FILE] [VERSION_SCRIPT FILE])
#
# One plug-in file of any format: a module built as plug-in code (above), with hidden symbols, exporting only what the
# module-definition file (Windows) or the version script (Linux) names, stripped outside Debug
# builds, and with the C++ runtime linked in (the Windows toolchain files link it statically;
# on Linux -static-libstdc++ -static-libgcc). The reproducibility flags of Reproducible.cmake
# apply to it like to every other target.
function(halvenor_add_plugin_file target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;OUTPUT_NAME;SUFFIX;DEF;VERSION_SCRIPT"
                        "SOURCES;LINK")
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  halvenor_plugin_code(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    SUFFIX ${arg_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # No symbol table or debug information in what ships (the exports stay).
  target_link_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-s>")
  if(WIN32)
    if(arg_DEF)
      target_sources(${target} PRIVATE ${arg_DEF})
    endif()
  else()
    if(arg_VERSION_SCRIPT)
      set_target_properties(${target} PROPERTIES LINK_DEPENDS ${arg_VERSION_SCRIPT})
      target_link_options(${target} PRIVATE -Wl,--version-script=${arg_VERSION_SCRIPT})
    endif()
    target_link_options(${target} PRIVATE -Wl,--no-undefined -static-libstdc++ -static-libgcc)
  endif()
endfunction()
