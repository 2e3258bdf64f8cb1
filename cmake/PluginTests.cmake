# Test registration shared by the formats' test folders: programs of this build run as tests,
# the export and reproducibility checks of a plug-in file, and the tests that run the test hosts
# of the three builds side by side. Included by tests/CMakeLists.txt after GoogleTest.cmake
# (which sets HALVENOR_WINE_ENV). The scripts these run (cmake -P) are in cmake/tests/.

set(HALVENOR_WIN64_BUILD_DIR "" CACHE PATH "Binary directory of the win64 preset, for cross-build tests")
set(HALVENOR_WIN32_BUILD_DIR "" CACHE PATH "Binary directory of the win32 preset, for cross-build tests")
set(HALVENOR_AARCH64_BUILD_DIR "" CACHE PATH "Binary directory of the aarch64 preset, for cross-build tests")
set(HALVENOR_ARMHF_BUILD_DIR "" CACHE PATH "Binary directory of the armhf preset, for cross-build tests")

# The listing tool for the plug-in files' tables: objdump -p for the DLLs, nm -D for ELF modules.
if(WIN32)
  set(HALVENOR_MODULE_TOOL ${CMAKE_OBJDUMP})
  set(HALVENOR_MODULE_KIND pe)
elseif(CMAKE_CROSSCOMPILING AND CMAKE_NM)
  set(HALVENOR_MODULE_TOOL ${CMAKE_NM})  # the cross toolchain's nm reads the target's ELF files
else()
  find_program(HALVENOR_NM nm REQUIRED)
  set(HALVENOR_MODULE_TOOL ${HALVENOR_NM})
  set(HALVENOR_MODULE_KIND elf)
endif()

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

# halvenor_add_exports_test(NAME TARGET EXPORTS NAME... [ONE_FUNCTION] [DATA] [FILE_NAME NAME]):
# the plug-in file of TARGET exports exactly the names given (sorted), all at one address with
# ONE_FUNCTION, as data objects in an ELF module with DATA; a DLL imports nothing but KERNEL32.dll
# and msvcrt.dll (the C++ runtime is linked in). FILE_NAME: the name the file must have.
function(halvenor_add_exports_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "ONE_FUNCTION;DATA" "FILE_NAME" "EXPORTS")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DTOOL=${HALVENOR_MODULE_TOOL} -DKIND=${HALVENOR_MODULE_KIND}
            -DPLUGIN=$<TARGET_FILE:${target}> "-DEXPORTS=${arg_EXPORTS}" -DONE_FUNCTION=${arg_ONE_FUNCTION}
            -DDATA=${arg_DATA} "-DFILE_NAME=${arg_FILE_NAME}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/check_exports.cmake)
endfunction()

# halvenor_add_reproducible_test(NAME TARGET TWIN): TARGET's file and TWIN's (the same sources
# linked a second time into another folder) are the same bytes, no folder of this machine (the
# source and build folders) is named inside, and a DLL carries no time stamp and no debug
# directory.
function(halvenor_add_reproducible_test name target twin)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${target}> -DTWIN=$<TARGET_FILE:${twin}>
            -DKIND=${HALVENOR_MODULE_KIND} -DTOOL=${HALVENOR_MODULE_TOOL}
            "-DPATHS=${CMAKE_SOURCE_DIR};${CMAKE_BINARY_DIR}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/check_reproducible.cmake)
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
