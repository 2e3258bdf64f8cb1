# cmake -DPLUGIN=<file> -DTWIN=<file> -DKIND=pe|elf [-DTOOL=<objdump>] -DPATHS=<dir;dir> -P check_reproducible.cmake
# Fails unless the plug-in file and its twin (the same sources linked a second time into
# another folder) are the same bytes, no folder of PATHS (the source and build folders) is
# named inside, and, for a DLL, the PE header's and the export directory's time stamps are 0
# and there is no debug directory. See halvenor_add_reproducible_test in cmake/PluginModule.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/module_tables.cmake)
file(SHA256 ${PLUGIN} plugin_hash)
file(SHA256 ${TWIN} twin_hash)
if(NOT plugin_hash STREQUAL twin_hash)
  message(FATAL_ERROR "linking twice gave different files: ${PLUGIN} ${plugin_hash}, ${TWIN} ${twin_hash}")
endif()

file(STRINGS ${PLUGIN} texts)
foreach(path IN LISTS PATHS)
  foreach(text IN LISTS texts)
    string(FIND "${text}" "${path}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${PLUGIN} names the build machine's folder ${path}: '${text}'")
    endif()
  endforeach()
endforeach()

if(KIND STREQUAL "pe")
  # Little-endian 32-bit value at a file offset.
  function(read_u32 offset out)
    file(READ ${PLUGIN} hex OFFSET ${offset} LIMIT 4 HEX)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" hex "${hex}")
    math(EXPR value "0x${hex}")
    set(${out} ${value} PARENT_SCOPE)
  endfunction()
  read_u32(60 header)                          # e_lfanew: where the PE header starts
  file(READ ${PLUGIN} signature OFFSET ${header} LIMIT 4 HEX)
  if(NOT signature STREQUAL "50450000")
    message(FATAL_ERROR "${PLUGIN}: no PE signature at ${header}")
  endif()
  math(EXPR stamp_offset "${header} + 8")      # COFF header: Machine, NumberOfSections, TimeDateStamp
  read_u32(${stamp_offset} stamp)
  if(NOT stamp EQUAL 0)
    message(FATAL_ERROR "${PLUGIN}: the PE header's TimeDateStamp is ${stamp}, not 0")
  endif()

  module_dump(dump)
  if(NOT dump MATCHES "Export Address Table")
    message(FATAL_ERROR "${PLUGIN}: no export table in the dump")
  endif()
  string(REGEX MATCH "Time/Date stamp[ \t]+([0-9a-fA-F]+)" _ "${dump}")
  if(NOT CMAKE_MATCH_1 STREQUAL "0")
    message(FATAL_ERROR "${PLUGIN}: the export directory's time stamp is '${CMAKE_MATCH_1}', not 0")
  endif()
  string(REGEX MATCH "Entry 6 [0-9a-fA-F]+ ([0-9a-fA-F]+) Debug Directory" _ "${dump}")
  if(NOT CMAKE_MATCH_1 MATCHES "^0+$" OR dump MATCHES "There is a debug directory")
    message(FATAL_ERROR "${PLUGIN} has a debug directory (size ${CMAKE_MATCH_1})")
  endif()
endif()
message(STATUS "${PLUGIN}: ${plugin_hash}, the same as its twin")
