# Numerics flags: the output is specified to the bit, so every target must do each double
# operation on its own, rounded to nearest, in source order.
#
#   -ffp-contract=off   no fused multiply-add: a*b+c must round the product first.
#   -fno-fast-math      no reassociation, no assumptions about NaN, infinities or zero signs.
#   -msse2 -mfpmath=sse (i386) doubles in SSE2 registers, never in 80-bit x87 registers, whose
#                       extra precision would change results.
#   -mstackrealign      (i386) hosts may call with a 4-byte aligned stack; realigning on entry
#                       keeps SSE spills from faulting.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()
