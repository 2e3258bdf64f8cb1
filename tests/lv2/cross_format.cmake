# The LV2 bundle against the VST 2.4 builds: halvenor-host's lv2-audio run through the bundle
# and its `audio --fixed-rate` run through the .so (with the Windows rand sequence) and, when
# given, through both DLLs under wine, must give the same digests and the same raw samples.
# Variables: ARGS (e.g. --in-place), WORK_DIR, NATIVE_HOST, BUNDLE, NATIVE_PLUGIN, and
# optionally WINE, WIN64_HOST, WIN64_PLUGIN, WIN32_HOST, WIN32_PLUGIN.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# run(<name> <output variable> <command...>): the block and total lines of the dump.
function(run name out)
  execute_process(COMMAND ${ARGN} ${ARGS} --raw ${WORK_DIR}/${name}.raw
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: ${ARGN} failed (${rc}): ${errors}\n${text}")
  endif()
  string(REPLACE "\r" "" text "${text}")
  string(REGEX MATCHALL "(block|total) [^\n]*" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

run(lv2 lv2_dump ${NATIVE_HOST} --msvcrt-rand lv2-audio ${BUNDLE})
set(others native)
run(native native_dump ${NATIVE_HOST} --msvcrt-rand audio ${NATIVE_PLUGIN} --fixed-rate)
if(WIN64_HOST AND WIN32_HOST)
  list(APPEND others win64 win32)
  run(win64 win64_dump ${WINE} ${WIN64_HOST} audio ${WIN64_PLUGIN} --fixed-rate)
  run(win32 win32_dump ${WINE} ${WIN32_HOST} audio ${WIN32_PLUGIN} --fixed-rate)
endif()
foreach(build IN LISTS others)
  if(NOT lv2_dump STREQUAL ${build}_dump)
    string(REPLACE ";" "\n" a "${lv2_dump}")
    string(REPLACE ";" "\n" b "${${build}_dump}")
    message(FATAL_ERROR "LV2 and the ${build} VST 2.4 build differ\n--- lv2\n${a}\n--- ${build}\n${b}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/lv2.raw ${WORK_DIR}/${build}.raw
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "raw output of LV2 and the ${build} VST 2.4 build differ")
  endif()
endforeach()
string(REPLACE ";" "\n" shown "${lv2_dump}")
list(JOIN others ", " builds)
message(STATUS "identical output from LV2 and the VST 2.4 builds ${builds}:\n${shown}")
