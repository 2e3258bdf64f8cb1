# Cross build for 32-bit ARM Linux (Debian armhf) with Debian's g++-arm-linux-gnueabihf, at the
# compiler's own baseline (ARMv7-A, Thumb-2, VFPv3-D16, hard float; no NEON), so that the files
# run on every armhf system; tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(HALVENOR_ARM_TRIPLE arm-linux-gnueabihf)
set(HALVENOR_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-arm-common.cmake)
