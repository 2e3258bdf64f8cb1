# The LV2 bundle against the VST 2.4 builds: halvenor-vst2-host's lv2-audio run through the bundle
# and its `audio --fixed-rate` run through the .so (with the Windows rand sequence) and, when
# given, through both DLLs under wine and the ARM builds' files and bundles under qemu-user, must
# give the same digests and the same raw samples.
# MODE audio; ARGS: options of both runs (e.g. --in-place). Registered in CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tests/cross_run.cmake)
if(NOT MODE STREQUAL "audio")
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

# run(<name> <output variable> <build> <subcommand> <plug-in>): the block and total lines of the
# dump of that build's test host, one a line; the raw samples go to <name>.raw.
function(run name out build subcommand plugin)
  run_host(text ${build} VST2_HOST ${subcommand} ${plugin} ${ARGN} ${ARGS} --raw ${WORK_DIR}/${name}.raw)
  string(REGEX MATCHALL "(block|total) [^\n]*" lines "${text}")
  list(JOIN lines "\n" lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

run(lv2 lv2_dump native lv2-audio ${NATIVE_LV2})
foreach(build IN LISTS builds)
  # Each Linux build's own LV2 bundle, through that build's host.
  plugin_file(bundle ${build} LV2)
  if(bundle AND NOT build STREQUAL "native")
    run(${build}-lv2 dump ${build} lv2-audio ${bundle})
    require_same("audio ${ARGS}" "LV2" "${lv2_dump}" "the ${build} LV2 bundle" "${dump}")
    require_same_file("raw output of LV2 against the ${build} LV2 bundle" ${WORK_DIR}/lv2.raw ${WORK_DIR}/${build}-lv2.raw)
  endif()
  plugin_file(plugin ${build} VST2)
  run(${build} dump ${build} audio ${plugin} --fixed-rate)
  require_same("audio ${ARGS}" "LV2" "${lv2_dump}" "the ${build} VST 2.4 build" "${dump}")
  require_same_file("raw output of LV2 against the ${build} VST 2.4 build" ${WORK_DIR}/lv2.raw ${WORK_DIR}/${build}.raw)
endforeach()
list(JOIN builds ", " listed)
message(STATUS "identical output from LV2 and the VST 2.4 builds ${listed}:\n${lv2_dump}")
