# The environment of every program run under wine: no debug chatter, no prompts to install
# wine's .NET and HTML engines, and no debugger: with it, a program that crashes (an unhandled
# page fault) can exit with status 0 and whatever ran it would pass; without it the crash gives
# a failing status. The scripts source this file; CMake reads the same lines for its tests
# (cmake/GoogleTest.cmake), so keep them as plain `export NAME=VALUE` without quotes.
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=d
