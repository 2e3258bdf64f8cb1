# Sanitizers for every target of a build (presets asan, tsan and fuzz set them):
#   HALVENOR_SANITIZERS  list of -fsanitize= groups, e.g. address;undefined;float-cast-overflow
#                        (float-cast-overflow is named on its own: GCC's undefined leaves it out)
#   HALVENOR_BUILD_FUZZERS  also instruments everything for libFuzzer's coverage (clang only)
# Every finding aborts the run (-fno-sanitize-recover=all), so a test that meets one fails.
set(HALVENOR_SANITIZERS "" CACHE STRING "Sanitizers for every target (list of -fsanitize= groups)")

if(HALVENOR_SANITIZERS)
  list(JOIN HALVENOR_SANITIZERS "," HALVENOR_SANITIZE_FLAG)
  add_compile_options(-fsanitize=${HALVENOR_SANITIZE_FLAG} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${HALVENOR_SANITIZE_FLAG})
endif()

if(HALVENOR_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HALVENOR_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
