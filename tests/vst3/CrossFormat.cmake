# The VST 3 bundle against the VST 2.4 files across the three builds, registered in the native
# build when the Windows build directories are given (see tests/plugin/CrossBuild.cmake): the
# same run gives the same samples in all six, in both sample sizes; the state saved by either
# format of any build loads alike in every other.
if(CMAKE_CROSSCOMPILING OR NOT HALVENOR_WIN64_BUILD_DIR OR NOT HALVENOR_WIN32_BUILD_DIR)
  return()
endif()

find_program(HALVENOR_WINE_COMMAND wine REQUIRED)

function(halvenor_add_cross_format_test name mode)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DMODE=${mode}
      "-DARGS=${ARGN}"
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/cross_format/${name}
      -DWINE=${HALVENOR_WINE_COMMAND}
      -DNATIVE_VST3_HOST=$<TARGET_FILE:halvenor-vst3-host>
      -DNATIVE_VST2_HOST=$<TARGET_FILE:halvenor-host>
      -DNATIVE_BUNDLE=${HALVENOR_VST3_BUNDLE}
      -DNATIVE_VST2=$<TARGET_FILE:halvenor_plugin>
      -DWIN64_DIR=${HALVENOR_WIN64_BUILD_DIR}
      -DWIN32_DIR=${HALVENOR_WIN32_BUILD_DIR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cross_format.cmake)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV}" LABELS cross_build)
endfunction()

halvenor_add_cross_format_test(cross_format_audio_float audio)
halvenor_add_cross_format_test(cross_format_audio_double audio --double)
halvenor_add_cross_format_test(cross_format_state_plain state 0.5 0.5 0.5)
halvenor_add_cross_format_test(cross_format_state_edges state 0 1 0.0589)
halvenor_add_cross_format_test(cross_format_state_body state 0.999999 0.25 0.94)
# Saved values outside 0..1 can only come from a VST 2.4 chunk; every format limits them alike.
halvenor_add_cross_format_test(cross_format_restore_outside restore 000000bf00000040c0ffffff)
halvenor_add_cross_format_test(cross_format_restore_nan restore 0000c07f0000803f00000080)
