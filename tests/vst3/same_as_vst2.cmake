# cmake -DHOST=<halvenor-vst3-host> [-DEMULATOR=wine] -DBUNDLE=<Halvenor.vst3> -DVST2=<file>
#       -DOPTIONS=<audio options> -DWORK_DIR=<dir> -P same_as_vst2.cmake
# Runs the test hosts' fixed run (with the OPTIONS given) through the VST 3 bundle and through the
# VST 2.4 file of the same build and requires the same digests and the same raw samples.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tests/cross_run.cmake)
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
require_same("audio ${OPTIONS}" "VST 3" "${vst3}" "VST 2.4" "${vst2}")
require_same_file("raw samples of VST 2.4 against VST 3" ${WORK_DIR}/vst3.raw ${WORK_DIR}/vst2.raw)
message(STATUS "the same output from both formats:\n${vst3}")
