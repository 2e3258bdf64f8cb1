# Identity across the three builds, registered in the native build when the Windows build
# directories are given:
#
#   cmake --preset win64 && cmake --build --preset win64
#   cmake --preset win32 && cmake --build --preset win32
#   cmake --preset native -DHALVENOR_WIN64_BUILD_DIR=$PWD/build/win64 \
#                         -DHALVENOR_WIN32_BUILD_DIR=$PWD/build/win32
#   cmake --build --preset native && ctest --preset native -R cross_build
#
# Each test runs halvenor-host of every build on that build's plug-in (the Windows ones under
# wine) and requires identical dumps. The Linux host plays the Windows runtime's rand sequence
# (--msvcrt-rand) so its module draws the DLLs' noise seeds.
set(HALVENOR_WIN64_BUILD_DIR "" CACHE PATH "Binary directory of the win64 preset, for cross-build tests")
set(HALVENOR_WIN32_BUILD_DIR "" CACHE PATH "Binary directory of the win32 preset, for cross-build tests")

if(CMAKE_CROSSCOMPILING OR NOT HALVENOR_WIN64_BUILD_DIR OR NOT HALVENOR_WIN32_BUILD_DIR)
  return()
endif()

find_program(HALVENOR_WINE_COMMAND wine REQUIRED)

# halvenor_add_cross_build_test(NAME MODE [ARGS...]): MODE chunk takes the three values to save
# and restore; MODE audio takes options of the audio subcommand.
function(halvenor_add_cross_build_test name mode)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/cross_build/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DMODE=${mode}
      "-DAUDIO_ARGS=${ARGN}"
      -DWORK_DIR=${work}
      -DWINE=${HALVENOR_WINE_COMMAND}
      -DNATIVE_HOST=$<TARGET_FILE:halvenor-host>
      -DNATIVE_PLUGIN=$<TARGET_FILE:halvenor_plugin>
      -DWIN64_HOST=${HALVENOR_WIN64_BUILD_DIR}/tools/testhost/halvenor-host.exe
      -DWIN64_PLUGIN=${HALVENOR_WIN64_BUILD_DIR}/plugin/Halvenor64.dll
      -DWIN32_HOST=${HALVENOR_WIN32_BUILD_DIR}/tools/testhost/halvenor-host.exe
      -DWIN32_PLUGIN=${HALVENOR_WIN32_BUILD_DIR}/plugin/Halvenor32.dll
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cross_build.cmake)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV}" LABELS cross_build)
endfunction()

# Plain values, values outside 0..1 and NaN, signed zero and infinities, displays that cut.
halvenor_add_cross_build_test(cross_build_chunk_plain chunk 0.5 0.5 0.5)
halvenor_add_cross_build_test(cross_build_chunk_outside chunk -0.5 2.0 0.25)
halvenor_add_cross_build_test(cross_build_chunk_nan chunk 0.25 1.5 nan)
halvenor_add_cross_build_test(cross_build_chunk_signs chunk -0 inf -inf)
halvenor_add_cross_build_test(cross_build_chunk_cut chunk 0.999999 0.0589 0.94)
halvenor_add_cross_build_test(cross_build_audio_float audio)
halvenor_add_cross_build_test(cross_build_audio_double audio --double)
halvenor_add_cross_build_test(cross_build_audio_float_in_place audio --in-place)
halvenor_add_cross_build_test(cross_build_audio_double_in_place audio --double --in-place)
