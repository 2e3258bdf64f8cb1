# GoogleTest: the system package natively; built from its sources for the cross targets.
if(CMAKE_CROSSCOMPILING)
  set(HALVENOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HALVENOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The environment of the tests that run under wine: the NAME=VALUE lines of
# scripts/wine-env.sh, which the scripts source (quiet, and without wine's debugger).
set(wine_env_file ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${wine_env_file})
file(STRINGS ${wine_env_file} wine_env_lines REGEX "^export [A-Z_]+=")
set(HALVENOR_WINE_ENV "")
foreach(line IN LISTS wine_env_lines)
  string(REGEX REPLACE "^export " "" line "${line}")
  list(APPEND HALVENOR_WINE_ENV "${line}")
endforeach()

# halvenor_add_gtest(TARGET [ENVIRONMENT VAR=VALUE...]): one test binary. Natively every case
# becomes its own CTest test; under wine the binary runs as one test, since each wine start
# costs far more than a case.
function(halvenor_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
  target_link_libraries(${target} PRIVATE GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV};${arg_ENVIRONMENT}"
                         FAIL_REGULAR_EXPRESSION "wine: Unhandled|Unhandled exception")
  elseif(arg_ENVIRONMENT)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# A test binary of the engine (or of tests that run it) that runs twice, once on each output
# pass of the block loop: natively every case twice, with the suffix .one_frame or .wide; under
# wine the binary twice. Its main is tests/engine/output_pass_main.cpp (library
# halvenor_output_pass_main); the wide runs skip on a CPU without AVX2. Targets without the
# wide pass (ARM) run the one-frame pass only, under qemu-user for the cross builds.
function(halvenor_add_gtest_both_output_passes target)
  target_link_libraries(${target} PRIVATE halvenor_output_pass_main)
  set(passes one_frame)
  if(HALVENOR_HAS_WIDE_OUTPUT)
    list(APPEND passes wide)
  endif()
  foreach(pass IN LISTS passes)
    string(REPLACE "_" "-" option ${pass})
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${target}.${pass} COMMAND ${target} --output-pass=${option})
      set_tests_properties(${target}.${pass} PROPERTIES ENVIRONMENT "${HALVENOR_WINE_ENV}"
                           SKIP_RETURN_CODE 77
                           FAIL_REGULAR_EXPRESSION "wine: Unhandled|Unhandled exception")
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 EXTRA_ARGS --output-pass=${option}
                           TEST_SUFFIX .${pass} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
  endforeach()
endfunction()
