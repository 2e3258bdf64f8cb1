# Test registration shared by the formats' test folders: programs of this build run as tests,
# and the tests that run the test hosts of the builds side by side (the export and
# reproducibility tests of each plug-in file come with the file: cmake/PluginModule.cmake).
# Included by tests/CMakeLists.txt after GoogleTest.cmake (which sets HALVENOR_WINE_ENV). The
# scripts these run (cmake -P) are in cmake/tests/.

set(HALVENOR_WIN64_BUILD_DIR "" CACHE PATH "Binary directory of the win64 preset, for cross-build tests")
set(HALVENOR_WIN32_BUILD_DIR "" CACHE PATH "Binary directory of the win32 preset, for cross-build tests")
set(HALVENOR_AARCH64_BUILD_DIR "" CACHE PATH "Binary directory of the aarch64 preset, for cross-build tests")
set(HALVENOR_ARMHF_BUILD_DIR "" CACHE PATH "Binary directory of the armhf preset, for cross-build tests")

# halvenor_add_program_test(NAME COMMAND PROGRAM ARGS... [TIMEOUT SECONDS]): a program of this
# build run as a test; for the Windows builds it runs under wine (the cross-compiling emulator),
# kept quiet and without its debugger (HALVENOR_WINE_ENV).
function(halvenor_add_program_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "COMMAND")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  if(arg_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV}")
  endif()
endfunction()

# halvenor_add_cross_tests(SCRIPT [WINDOWS] [LABEL LABEL] CASES "NAME MODE ARGS..."...): in the
# native build, one test per case that runs SCRIPT (cmake -P, on cmake/tests/cross_run.cmake)
# with MODE, ARGS (a list) and a fresh WORK_DIR. It gives the script, per build (NATIVE_, and
# WIN64_ and WIN32_ with WINE when both Windows build directories are given), the test hosts
# VST2_HOST, CLAP_HOST, VST3_HOST and the plug-in files VST2, CLAP, VST3 (the bundle) and,
# for the Linux builds, LV2 (the bundle): those this build has; AARCH64_ and ARMHF_ (with their
# qemu-user command in AARCH64_EMULATOR and ARMHF_EMULATOR) when those build directories are
# given. With WINDOWS the tests are registered only when other builds' directories are given
# (both Windows ones, or an ARM one):
#
#   cmake --preset win64 && cmake --build --preset win64
#   cmake --preset win32 && cmake --build --preset win32
#   cmake --preset aarch64 && cmake --build --preset aarch64     # optional, likewise armhf
#   cmake --preset native -DHALVENOR_WIN64_BUILD_DIR=$PWD/build/win64 \
#                         -DHALVENOR_WIN32_BUILD_DIR=$PWD/build/win32 \
#                         -DHALVENOR_AARCH64_BUILD_DIR=$PWD/build/aarch64
#   cmake --build --preset native && ctest --preset native -R 'cross_(build|format)'
function(halvenor_add_cross_tests script)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOWS" "LABEL" "CASES")
  set(windows OFF)
  if(HALVENOR_WIN64_BUILD_DIR AND HALVENOR_WIN32_BUILD_DIR)
    set(windows ON)
  endif()
  set(others ${windows})
  if(HALVENOR_AARCH64_BUILD_DIR OR HALVENOR_ARMHF_BUILD_DIR)
    set(others ON)
  endif()
  # They run the test hosts, which are tools.
  if(CMAKE_CROSSCOMPILING OR NOT HALVENOR_BUILD_TOOLS OR (arg_WINDOWS AND NOT others))
    return()
  endif()
  set(files -DNATIVE_VST2_HOST=$<TARGET_FILE:halvenor-vst2-host> -DNATIVE_VST2=$<TARGET_FILE:halvenor_vst2>)
  if(TARGET halvenor-clap-host)
    list(APPEND files -DNATIVE_CLAP_HOST=$<TARGET_FILE:halvenor-clap-host> -DNATIVE_CLAP=$<TARGET_FILE:halvenor_clap>)
  endif()
  if(TARGET halvenor-vst3-host)
    list(APPEND files -DNATIVE_VST3_HOST=$<TARGET_FILE:halvenor-vst3-host> -DNATIVE_VST3=${HALVENOR_VST3_BUNDLE})
  endif()
  if(TARGET halvenor_lv2)
    list(APPEND files -DNATIVE_LV2=${HALVENOR_LV2_BUNDLE})
  endif()
  if(windows)
    find_program(HALVENOR_WINE_COMMAND wine REQUIRED)
    list(APPEND files -DWINE=${HALVENOR_WINE_COMMAND})
    foreach(bits 64 32)
      set(dir ${HALVENOR_WIN${bits}_BUILD_DIR})
      list(APPEND files
        -DWIN${bits}_VST2_HOST=${dir}/tools/vst2-host/halvenor-vst2-host.exe
        -DWIN${bits}_VST2=${dir}/vst2/Halvenor${bits}.dll
        -DWIN${bits}_CLAP_HOST=${dir}/tools/clap-host/halvenor-clap-host.exe
        -DWIN${bits}_CLAP=${dir}/clap/Halvenor.clap
        -DWIN${bits}_VST3_HOST=${dir}/tools/vst3-host/halvenor-vst3-host.exe
        -DWIN${bits}_VST3=${dir}/vst3/Halvenor.vst3)
    endforeach()
  endif()
  foreach(arm aarch64 armhf)
    string(TOUPPER ${arm} upper)
    set(dir ${HALVENOR_${upper}_BUILD_DIR})
    if(NOT dir)
      continue()
    endif()
    if(arm STREQUAL "aarch64")
      find_program(HALVENOR_QEMU_AARCH64 qemu-aarch64 REQUIRED)
      set(emulator "${HALVENOR_QEMU_AARCH64}|-L|/usr/aarch64-linux-gnu|-E|LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib")
    else()
      find_program(HALVENOR_QEMU_ARM qemu-arm REQUIRED)
      set(emulator "${HALVENOR_QEMU_ARM}|-L|/usr/arm-linux-gnueabihf|-E|LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib")
    endif()
    list(APPEND files "-D${upper}_EMULATOR=${emulator}"
      -D${upper}_VST2_HOST=${dir}/tools/vst2-host/halvenor-vst2-host
      -D${upper}_VST2=${dir}/vst2/Halvenor.so
      -D${upper}_CLAP_HOST=${dir}/tools/clap-host/halvenor-clap-host
      -D${upper}_CLAP=${dir}/clap/Halvenor.clap
      -D${upper}_VST3_HOST=${dir}/tools/vst3-host/halvenor-vst3-host
      -D${upper}_VST3=${dir}/vst3/Halvenor.vst3
      -D${upper}_LV2=${dir}/lv2/Halvenor.lv2)
  endforeach()
  foreach(case IN LISTS arg_CASES)
    string(REPLACE " " ";" case "${case}")
    list(POP_FRONT case name mode)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DMODE=${mode} "-DARGS=${case}"
              -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/cross/${name} ${files}
              -P ${script})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV}")
    if(arg_LABEL)
      set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL})
    endif()
  endforeach()
endfunction()
