# Reading a plug-in file's tables in the checks (cmake -P): TOOL is objdump for KIND pe (a DLL)
# and nm for an ELF module; PLUGIN is the file.

# module_dump(<out>): the listing, `objdump -p` for a DLL, `nm -D --defined-only` otherwise.
function(module_dump out)
  if(KIND STREQUAL "pe")
    set(options -p)
  else()
    set(options -D --defined-only)
  endif()
  execute_process(COMMAND ${TOOL} ${options} ${PLUGIN} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(GET options 0 option)
    message(FATAL_ERROR "${TOOL} ${option} failed for ${PLUGIN}")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()
