# Shared by the build and test scripts: wine settings and the three builds.

export WINEDEBUG=-all
# No prompts to install wine's .NET and HTML engines.
export WINEDLLOVERRIDES="mscoree,mshtml="

jobs=$(nproc 2>/dev/null || echo 2)

# Creates the wine prefix once, before anything runs programs in it in parallel.
prepare_wine() {
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
}

# Builds the two Windows targets, then the native one, which also runs the tests that
# compare the three builds.
build_all() {
  local root="$1"
  for preset in win64 win32; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
  done
  cmake --preset native \
    -DHALVENOR_WIN64_BUILD_DIR="$root/build/win64" \
    -DHALVENOR_WIN32_BUILD_DIR="$root/build/win32" >/dev/null
  cmake --build --preset native -j "$jobs"
}
