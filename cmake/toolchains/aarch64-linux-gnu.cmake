# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu; tests run under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HALVENOR_ARM_TRIPLE aarch64-linux-gnu)
set(HALVENOR_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-arm-common.cmake)
