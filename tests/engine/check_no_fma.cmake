# cmake -DOBJDUMP=<objdump> -DARCH=x86|aarch64|arm -DFILES=<engine library;plug-in files...>
#       -P check_no_fma.cmake
# Fails if the code of any of the files holds a fused multiply-add (or subtract) in any form:
# every product must be rounded on its own. To prove that the search reads the right code, the
# engine library (the first file) must hold the lane type's double multiplications: AVX2 on x86
# (the wide output pass), NEON's two-double form on aarch64, VFP doubles on 32-bit ARM.
if(ARCH STREQUAL "aarch64")
  # fmadd, fmsub, fnmadd, fnmsub (scalar), fmla, fmls (vector and by element).
  set(fused_pattern "[ \t](fn?m(add|sub)|fml[as])[ \t][^\n]*")
  set(lanes_pattern "[ \t]fmul[ \t]+v[0-9]+\\.2d[^\n]*")
  set(lanes_name "NEON double multiplication")
elseif(ARCH STREQUAL "arm")
  # vfma, vfms, vfnma, vfnms, in any size.
  set(fused_pattern "[ \t]vfn?m[as](\\.[a-z0-9]+)?[ \t][^\n]*")
  set(lanes_pattern "[ \t]vmul\\.f64[ \t][^\n]*")
  set(lanes_name "VFP double multiplication")
  # The code is Thumb-2 (the compiler's default for armhf, and Debian's runtime libraries'), and a
  # stripped file has no mapping symbols to say so: read as ARM code it would be nonsense.
  set(options -M force-thumb)
else()
  set(fused_pattern "[ \t]v?fn?m(add|sub)[a-z0-9]*[ \t][^\n]*")
  set(lanes_pattern "[ \t]vmulpd[ \t][^\n]*%ymm")
  set(lanes_name "AVX2 output pass")
endif()

set(first ON)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -d ${options} ${file} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed for ${file}")
  endif()
  string(REGEX MATCH "${fused_pattern}" fused "${code}")
  if(fused)
    message(FATAL_ERROR "fused multiply-add in ${file}: ${fused}")
  endif()
  if(first)
    string(REGEX MATCH "${lanes_pattern}" lanes "${code}")
    if(NOT lanes)
      message(FATAL_ERROR "no ${lanes_name} in ${file}: the check would prove nothing")
    endif()
    set(first OFF)
  endif()
endforeach()
list(LENGTH FILES count)
message(STATUS "no fused multiply-add in ${count} files")
