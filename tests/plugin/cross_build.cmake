# Runs halvenor-host of the Linux, Windows x86-64 and Windows i386 builds and requires identical
# dumps. Variables: MODE (chunk | audio), AUDIO_ARGS (chunk: the three values; audio: options), WORK_DIR, WINE, and NATIVE_/WIN64_/WIN32_
# HOST and PLUGIN. See CrossBuild.cmake.
set(builds native win64 win32)
set(native_command ${NATIVE_HOST} --msvcrt-rand)
set(win64_command ${WINE} ${WIN64_HOST})
set(win32_command ${WINE} ${WIN32_HOST})
set(native_plugin ${NATIVE_PLUGIN})
set(win64_plugin ${WIN64_PLUGIN})
set(win32_plugin ${WIN32_PLUGIN})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# run_host(<build> <output variable> <args...>): the subcommand and its arguments, with the
# plug-in path inserted after the subcommand.
function(run_host build out subcommand)
  execute_process(COMMAND ${${build}_command} ${subcommand} ${${build}_plugin} ${ARGN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  string(REPLACE "\r" "" text "${text}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${build}: halvenor-host ${subcommand} ${ARGN} failed (${rc}): ${errors}\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(require_same what a_name a_text b_name b_text)
  if(NOT a_text STREQUAL b_text)
    message(FATAL_ERROR "${what}: ${a_name} and ${b_name} differ\n--- ${a_name}\n${a_text}\n--- ${b_name}\n${b_text}")
  endif()
endfunction()

if(MODE STREQUAL "chunk")
  # AUDIO_ARGS holds the three values to save. Every build saves them; the chunks must be the
  # same bytes, and the chunk each build saved must restore alike in every build.
  set(values ${AUDIO_ARGS})
  foreach(source IN LISTS builds)
    run_host(${source} saved chunk-save -- ${values})
    string(STRIP "${saved}" saved)
    if(DEFINED reference_hex)
      require_same("chunk of ${values}" native "${reference_hex}" ${source} "${saved}")
      continue()  # the same bytes: restoring them again would repeat the first round
    endif()
    set(reference_hex "${saved}")
    foreach(target IN LISTS builds)
      run_host(${target} restored chunk-restore ${saved})
      if(DEFINED reference_restore)
        require_same("restore of ${source}'s chunk ${saved}" native "${reference_restore}" ${target} "${restored}")
      else()
        set(reference_restore "${restored}")
      endif()
    endforeach()
  endforeach()
  message(STATUS "${values}: saved as ${reference_hex} by ${builds}; restored alike by each:\n${reference_restore}")
elseif(MODE STREQUAL "audio")
  foreach(build IN LISTS builds)
    run_host(${build} dump audio ${AUDIO_ARGS} --raw ${WORK_DIR}/${build}.raw)
    set(${build}_dump "${dump}")
  endforeach()
  foreach(build win64 win32)
    require_same("audio ${AUDIO_ARGS}" native "${native_dump}" ${build} "${${build}_dump}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/native.raw ${WORK_DIR}/${build}.raw
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "raw output of ${build} differs from the Linux build")
    endif()
  endforeach()
  message(STATUS "identical output from ${builds}:\n${native_dump}")
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
