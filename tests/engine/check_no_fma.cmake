# cmake -DOBJDUMP=<objdump> -DLIBRARY=<engine library> -P check_no_fma.cmake
# Fails if the engine's code holds a fused multiply-add (or subtract) in any form: every product
# must be rounded on its own, the AVX2 output pass included.
execute_process(COMMAND ${OBJDUMP} -d ${LIBRARY} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed for ${LIBRARY}")
endif()
string(REGEX MATCH "[ \t]v?fn?m(add|sub)[a-z0-9]*[ \t][^\n]*" fused "${code}")
if(fused)
  message(FATAL_ERROR "fused multiply-add in ${LIBRARY}: ${fused}")
endif()
string(REGEX MATCH "[ \t]vmulpd[ \t][^\n]*%ymm" wide "${code}")
if(NOT wide)
  message(FATAL_ERROR "no AVX2 output pass in ${LIBRARY}: the check would prove nothing")
endif()
