# halvenor_plugin_code(TARGET...): code that goes into a plug-in file is built with hidden
# symbols (a plug-in file exports only its entry points) and without exception machinery
# (-fno-exceptions), and never calls the global operator new. Nothing then references the C++
# runtime's exception allocator, so the statically linked runtime leaves out its emergency
# pool, which would otherwise be allocated on every load and never freed (a host that scans
# plug-ins loads and unloads them many times in its own process). Tests and tools that link the
# same libraries keep their exceptions: the options apply to the listed targets' own sources
# only.
function(halvenor_plugin_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fno-exceptions)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endforeach()
endfunction()

# The listing tool for the plug-in files' tables in their tests: objdump -p for the DLLs, nm -D
# for ELF modules (the cross toolchain's nm for the ARM builds, which reads the target's files).
if(WIN32)
  set(HALVENOR_MODULE_TOOL ${CMAKE_OBJDUMP})
  set(HALVENOR_MODULE_KIND pe)
else()
  if(CMAKE_CROSSCOMPILING AND CMAKE_NM)
    set(HALVENOR_MODULE_TOOL ${CMAKE_NM})
  else()
    find_program(HALVENOR_NM nm REQUIRED)
    set(HALVENOR_MODULE_TOOL ${HALVENOR_NM})
  endif()
  set(HALVENOR_MODULE_KIND elf)
endif()

# halvenor_add_plugin_file(TARGET OUTPUT_DIRECTORY DIR OUTPUT_NAME NAME SUFFIX SUFFIX
#                          SOURCES ... LINK ... [DEF FILE] [VERSION_SCRIPT FILE]
#                          [SYSTEM_INCLUDES DIR...] [LINK_OPTIONS OPTION...]
#                          EXPORTS NAME... [ONE_FUNCTION] [DATA] [FILE_NAME NAME])
#
# One plug-in file of any format: a module built as plug-in code (above), exporting only what
# the module-definition file (Windows) or the version script (Linux) names, stripped outside
# Debug builds, and with the C++ runtime linked in (the Windows toolchain files link it
# statically; on Linux -static-libstdc++ -static-libgcc). The reproducibility flags of
# Reproducible.cmake apply to it like to every other target.
#
# With the tests (HALVENOR_BUILD_TESTS), on every build, the file's tests:
#   TARGET_exports       the file exports exactly EXPORTS (see halvenor_add_exports_test);
#   TARGET_reproducible  the same sources and options linked a second time, as TARGET_twin into
#                        twins/TARGET/ of the build folder, give the same bytes, and no folder of
#                        this machine is named inside (see halvenor_add_reproducible_test). Only
#                        for the build types that ship and without sanitizers: Debug keeps the
#                        symbols and the folders, the sanitizer runtimes name their folders.
function(halvenor_add_plugin_file target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ONE_FUNCTION;DATA"
                        "OUTPUT_DIRECTORY;OUTPUT_NAME;SUFFIX;DEF;VERSION_SCRIPT;FILE_NAME"
                        "SOURCES;LINK;SYSTEM_INCLUDES;LINK_OPTIONS;EXPORTS")
  set(module_args OUTPUT_NAME ${arg_OUTPUT_NAME} SUFFIX ${arg_SUFFIX} SOURCES ${arg_SOURCES}
      LINK ${arg_LINK} DEF ${arg_DEF} VERSION_SCRIPT ${arg_VERSION_SCRIPT}
      SYSTEM_INCLUDES ${arg_SYSTEM_INCLUDES} LINK_OPTIONS ${arg_LINK_OPTIONS})
  halvenor_link_plugin_file(${target} OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY} ${module_args})
  if(NOT HALVENOR_BUILD_TESTS)
    return()
  endif()
  set(file_name)
  if(arg_FILE_NAME)
    set(file_name FILE_NAME ${arg_FILE_NAME})
  endif()
  set(flags)
  foreach(flag ONE_FUNCTION DATA)
    if(arg_${flag})
      list(APPEND flags ${flag})
    endif()
  endforeach()
  halvenor_add_exports_test(${target}_exports ${target} EXPORTS ${arg_EXPORTS} ${flags} ${file_name})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT HALVENOR_SANITIZERS)
    halvenor_link_plugin_file(${target}_twin OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/twins/${target} ${module_args})
    halvenor_add_reproducible_test(${target}_reproducible ${target} ${target}_twin)
  endif()
endfunction()

# The module itself, for halvenor_add_plugin_file (the file and its twin).
function(halvenor_link_plugin_file target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;OUTPUT_NAME;SUFFIX;DEF;VERSION_SCRIPT"
                        "SOURCES;LINK;SYSTEM_INCLUDES;LINK_OPTIONS")
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  if(arg_SYSTEM_INCLUDES)
    target_include_directories(${target} SYSTEM PRIVATE ${arg_SYSTEM_INCLUDES})
  endif()
  halvenor_plugin_code(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    SUFFIX ${arg_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  # No symbol table or debug information in what ships (the exports stay).
  target_link_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-s>" ${arg_LINK_OPTIONS})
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

# halvenor_add_exports_test(NAME TARGET EXPORTS NAME... [ONE_FUNCTION] [DATA] [FILE_NAME NAME]):
# the plug-in file of TARGET exports exactly the names given (sorted), all at one address with
# ONE_FUNCTION, as data objects in an ELF module with DATA; a DLL imports nothing but KERNEL32.dll
# and msvcrt.dll (the C++ runtime is linked in). FILE_NAME: the name the file must have.
function(halvenor_add_exports_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "ONE_FUNCTION;DATA" "FILE_NAME" "EXPORTS")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DTOOL=${HALVENOR_MODULE_TOOL} -DKIND=${HALVENOR_MODULE_KIND}
            -DPLUGIN=$<TARGET_FILE:${target}> "-DEXPORTS=${arg_EXPORTS}" -DONE_FUNCTION=${arg_ONE_FUNCTION}
            -DDATA=${arg_DATA} "-DFILE_NAME=${arg_FILE_NAME}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/check_exports.cmake)
endfunction()

# halvenor_add_reproducible_test(NAME TARGET TWIN): TARGET's file and TWIN's (the same sources
# linked a second time into another folder) are the same bytes, no folder of this machine (the
# source and build folders) is named inside, and a DLL carries no time stamp and no debug
# directory.
function(halvenor_add_reproducible_test name target twin)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${target}> -DTWIN=$<TARGET_FILE:${twin}>
            -DKIND=${HALVENOR_MODULE_KIND} -DTOOL=${HALVENOR_MODULE_TOOL}
            "-DPATHS=${CMAKE_SOURCE_DIR};${CMAKE_BINARY_DIR}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/check_reproducible.cmake)
endfunction()
