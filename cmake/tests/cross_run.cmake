# Shared by the scripts (cmake -P) that run the test hosts of several builds and formats and
# require the same results; see halvenor_add_cross_tests in cmake/PluginTests.cmake for the
# variables. `builds` lists the builds given: native, win64 and win32 when their files are, and
# aarch64 and armhf (Linux builds run under qemu-user, AARCH64_EMULATOR and ARMHF_EMULATOR) when
# theirs are. WORK_DIR is emptied for the run.
set(builds native)
if(WIN64_VST2_HOST AND WIN32_VST2_HOST)
  list(APPEND builds win64 win32)
endif()
foreach(arm aarch64 armhf)
  string(TOUPPER ${arm} upper)
  if(${upper}_VST2_HOST)
    list(APPEND builds ${arm})
    string(REPLACE "|" ";" ${upper}_EMULATOR "${${upper}_EMULATOR}")  # the command, | between words
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# plugin_file(<out> <build> <format: VST2, CLAP, VST3 or LV2>): that build's plug-in file.
function(plugin_file out build format)
  string(TOUPPER ${build} upper)
  set(${out} ${${upper}_${format}} PARENT_SCOPE)
endfunction()

# run_host(<out> <build> <host: VST2_HOST, CLAP_HOST or VST3_HOST> <args...>): runs that build's
# test host with the arguments and puts its standard output, without carriage returns, in <out>;
# a failure ends the script. The Linux hosts play the Windows runtime's rand sequence
# (--msvcrt-rand), so that their modules draw the DLLs' noise seeds; the Windows hosts run under
# wine, the ARM ones under their emulator.
function(run_host out build host)
  string(TOUPPER ${build} upper)
  if(build MATCHES "^win")
    set(command ${WINE} ${${upper}_${host}})
  else()
    set(command ${${upper}_EMULATOR} ${${upper}_${host}} --msvcrt-rand)
  endif()
  execute_process(COMMAND ${command} ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  string(REPLACE "\r" "" text "${text}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${build}: ${host} ${ARGN} failed (${rc}): ${errors}\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# require_same(<what> <a name> <a text> <b name> <b text>): the two texts are equal.
function(require_same what a_name a_text b_name b_text)
  if(NOT a_text STREQUAL b_text)
    message(FATAL_ERROR "${what}: ${a_name} and ${b_name} differ\n--- ${a_name}\n${a_text}\n--- ${b_name}\n${b_text}")
  endif()
endfunction()

# require_same_file(<what> <reference> <other>): the two files are the same bytes.
function(require_same_file what reference other)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${reference} ${other} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${what}: ${other} differs from ${reference}")
  endif()
endfunction()
