# cmake -DHOST=<halvenor-vst3-host> [-DEMULATOR=wine] -DBUNDLE=<Halvenor.vst3> -DVST2=<file>
#       -DOPTIONS=<audio options> -DWORK_DIR=<dir> -P same_as_vst2.cmake
# Runs the test host's fixed run (changes inside blocks) through the VST 3 bundle and through the
# VST 2.4 file of the same build and requires the same digests and the same raw samples.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${EMULATOR} ${HOST} audio ${BUNDLE} ${OPTIONS} --raw ${WORK_DIR}/vst3.raw
                OUTPUT_VARIABLE vst3 ERROR_VARIABLE vst3_errors RESULT_VARIABLE rc3)
execute_process(COMMAND ${EMULATOR} ${HOST} audio --vst2 ${VST2} ${OPTIONS} --raw ${WORK_DIR}/vst2.raw
                OUTPUT_VARIABLE vst2 ERROR_VARIABLE vst2_errors RESULT_VARIABLE rc2)
if(NOT rc3 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "host failed (${rc3}, ${rc2}): ${vst3_errors} ${vst2_errors}")
endif()
if(NOT vst3_errors MATCHES "release 0 handler 1 host 1")
  message(FATAL_ERROR "references left after the VST 3 run: ${vst3_errors}")
endif()
if(NOT vst3 STREQUAL vst2)
  message(FATAL_ERROR "VST 3 and VST 2.4 differ\n--- VST 3\n${vst3}\n--- VST 2.4\n${vst2}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/vst3.raw ${WORK_DIR}/vst2.raw RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "raw samples of VST 3 and VST 2.4 differ")
endif()
message(STATUS "the same output from both formats:\n${vst3}")
