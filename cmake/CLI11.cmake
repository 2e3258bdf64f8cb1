# CLI11 (header-only) for every command-line program: link halvenor_cli11. For the cross
# targets only CLI11's own directory goes on the include path, never the rest of the build
# machine's /usr/include.
include_guard(GLOBAL)

find_path(HALVENOR_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(HALVENOR_CLI11_SHIM ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${HALVENOR_CLI11_SHIM})
file(CREATE_LINK ${HALVENOR_CLI11_INCLUDE}/CLI ${HALVENOR_CLI11_SHIM}/CLI SYMBOLIC)

add_library(halvenor_cli11 INTERFACE)
target_include_directories(halvenor_cli11 SYSTEM INTERFACE ${HALVENOR_CLI11_SHIM})
