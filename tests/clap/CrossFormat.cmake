# CLAP against VST 2.4, and CLAP across the three platforms, registered in the native build when
# the Windows build directories are given (as for the VST 2.4 cross-build tests, see
# tests/plugin/CrossBuild.cmake).
#
# Audio: the block plan of halvenor-host audio (and the same plan with parameter changes inside
# blocks) rendered by Halvenor.clap of every platform and by the VST 2.4 file of every platform
# (halvenor-clap-host vst2-audio, which cuts its blocks at the changes' frames; for the plain
# plan also halvenor-host itself) must give the same bytes. State: the state each format saves
# from the same values must be the same bytes, and each must load the other's alike.
if(CMAKE_CROSSCOMPILING OR NOT HALVENOR_WIN64_BUILD_DIR OR NOT HALVENOR_WIN32_BUILD_DIR)
  return()
endif()

find_program(HALVENOR_CLAP_WINE wine REQUIRED)

function(halvenor_add_cross_format_test name mode)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/cross_format/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DMODE=${mode}
      "-DARGS=${ARGN}"
      -DWORK_DIR=${work}
      -DWINE=${HALVENOR_CLAP_WINE}
      -DNATIVE_CLAP_HOST=$<TARGET_FILE:halvenor-clap-host>
      -DNATIVE_VST2_HOST=$<TARGET_FILE:halvenor-host>
      -DNATIVE_CLAP=$<TARGET_FILE:halvenor_clap>
      -DNATIVE_VST2=$<TARGET_FILE:halvenor_plugin>
      -DWIN64_CLAP_HOST=${HALVENOR_WIN64_BUILD_DIR}/tools/clap-host/halvenor-clap-host.exe
      -DWIN64_VST2_HOST=${HALVENOR_WIN64_BUILD_DIR}/tools/testhost/halvenor-host.exe
      -DWIN64_CLAP=${HALVENOR_WIN64_BUILD_DIR}/clap/Halvenor.clap
      -DWIN64_VST2=${HALVENOR_WIN64_BUILD_DIR}/plugin/Halvenor64.dll
      -DWIN32_CLAP_HOST=${HALVENOR_WIN32_BUILD_DIR}/tools/clap-host/halvenor-clap-host.exe
      -DWIN32_VST2_HOST=${HALVENOR_WIN32_BUILD_DIR}/tools/testhost/halvenor-host.exe
      -DWIN32_CLAP=${HALVENOR_WIN32_BUILD_DIR}/clap/Halvenor.clap
      -DWIN32_VST2=${HALVENOR_WIN32_BUILD_DIR}/plugin/Halvenor32.dll
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cross_format.cmake)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV}" LABELS cross_format)
endfunction()

halvenor_add_cross_format_test(cross_format_audio_float audio)
halvenor_add_cross_format_test(cross_format_audio_double_in_place audio --double --in-place)
halvenor_add_cross_format_test(cross_format_events_float events)
halvenor_add_cross_format_test(cross_format_events_double events --double)
halvenor_add_cross_format_test(cross_format_events_float_in_place events --in-place)
# Plain values, values outside 0..1 (saved as set, limited on load), NaN, signed zero and
# infinities.
halvenor_add_cross_format_test(cross_format_state_plain state 0.5 0.25 0.75)
halvenor_add_cross_format_test(cross_format_state_outside state -0.5 2.0 0.999999)
halvenor_add_cross_format_test(cross_format_state_special state -0 nan inf)
