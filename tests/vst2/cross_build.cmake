# Runs halvenor-vst2-host of the Linux x86-64 build and of the other builds given (Windows x86-64 and
# i386, Linux aarch64 and armhf) on each build's VST 2.4
# file and requires identical dumps. MODE chunk: ARGS are the three values to save and restore;
# MODE audio: ARGS are options of the audio subcommand. Registered in CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tests/cross_run.cmake)

# run_vst2(<build> <output variable> <subcommand> <args...>): the subcommand and its arguments,
# with the build's plug-in file inserted after the subcommand.
function(run_vst2 build out subcommand)
  plugin_file(plugin ${build} VST2)
  run_host(text ${build} VST2_HOST ${subcommand} ${plugin} ${ARGN})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "chunk")
  # ARGS holds the three values to save. Every build saves them; the chunks must be the same
  # bytes, and the chunk each build saved must restore alike in every build.
  set(values ${ARGS})
  foreach(source IN LISTS builds)
    run_vst2(${source} saved chunk-save -- ${values})
    string(STRIP "${saved}" saved)
    if(DEFINED reference_hex)
      require_same("chunk of ${values}" native "${reference_hex}" ${source} "${saved}")
      continue()  # the same bytes: restoring them again would repeat the first round
    endif()
    set(reference_hex "${saved}")
    foreach(target IN LISTS builds)
      run_vst2(${target} restored chunk-restore ${saved})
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
    run_vst2(${build} dump audio ${ARGS} --raw ${WORK_DIR}/${build}.raw)
    set(${build}_dump "${dump}")
  endforeach()
  foreach(build IN LISTS builds)
    if(build STREQUAL "native")
      continue()
    endif()
    require_same("audio ${ARGS}" native "${native_dump}" ${build} "${${build}_dump}")
    require_same_file("raw output of ${build} against the Linux build" ${WORK_DIR}/native.raw ${WORK_DIR}/${build}.raw)
  endforeach()
  message(STATUS "identical output from ${builds}:\n${native_dump}")
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
