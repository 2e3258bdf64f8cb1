# Shared by the scripts (cmake -P) that run test hosts on several builds or formats and require
# the same results; see halvenor_add_cross_tests in cmake/PluginTests.cmake for the variables
# it passes. `builds` lists the builds given: native, and win64 and win32 when their hosts are.
# WORK_DIR is emptied for the run.
set(builds native)
if(WIN64_VST2_HOST AND WIN32_VST2_HOST)
  list(APPEND builds win64 win32)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# plugin_file(<out> <build> <format: VST2, CLAP, VST3 or LV2>): that build's plug-in file.
function(plugin_file out build format)
  string(TOUPPER ${build} upper)
  set(${out} ${${upper}_${format}} PARENT_SCOPE)
endfunction()

# run_host(<out> <build> <host: VST2_HOST, CLAP_HOST or VST3_HOST> <args...>): runs that build's
# test host with the arguments and puts its standard output, without carriage returns, in <out>;
# a failure ends the script. The Linux host plays the Windows runtime's rand sequence
# (--msvcrt-rand), so that its modules draw the DLLs' noise seeds; the Windows hosts run under
# wine.
function(run_host out build host)
  string(TOUPPER ${build} upper)
  if(build STREQUAL "native")
    set(command ${${upper}_${host}} --msvcrt-rand)
  else()
    set(command ${WINE} ${${upper}_${host}})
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
