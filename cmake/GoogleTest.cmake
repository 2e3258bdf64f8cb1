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

# Quiet wine: no debug chatter, no prompts to install its .NET or HTML engines, and no
# debugger: with it, a program that crashes (an unhandled page fault) can exit with status 0 and
# its test would pass; without it the crash gives a failing status.
set(HALVENOR_WINE_ENV "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=d")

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
