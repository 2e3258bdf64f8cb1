# Numerics flags: the output is defined to the bit, so every target must do each double
# operation on its own, rounded to nearest, in source order.
#
#   -ffp-contract=off   no fused multiply-add: a*b+c must round the product first.
#   -fno-fast-math      no reassociation, no assumptions about NaN, infinities or zero signs.
#   -msse2 -mfpmath=sse (i386) doubles in SSE2 registers, never in 80-bit x87 registers, whose
#                       extra precision would change results.
#   -mstackrealign      (i386) hosts may call with a 4-byte aligned stack; realigning on entry
#                       keeps SSE spills from faulting.
#
# On ARM, GCC contracts a*b+c into a fused multiply-add by default (aarch64 always has one,
# ARMv7 from VFPv4 on), so -ffp-contract=off matters there as much; the 32-bit ARM build keeps
# the compiler's baseline (ARMv7-A, VFPv3-D16, hard float), whose double arithmetic is IEEE
# binary64 in VFP registers. The plug-in and engine tests read the code to find no fused form.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()
