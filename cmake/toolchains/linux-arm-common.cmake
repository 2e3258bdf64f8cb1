# Shared by the ARM Linux toolchain files: Debian's cross compiler for HALVENOR_ARM_TRIPLE, the
# target's libraries from Debian's multiarch packages (/usr/lib/<triple>), and the programs of
# the build (tests, and the LV2 describer at build time) run through qemu-user with the cross
# compiler's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HALVENOR_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HALVENOR_ARM_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${HALVENOR_ARM_TRIPLE})

# Headers are shared across architectures in /usr/include; libraries come from the target's
# multiarch folder, and pkg-config reads only the target's .pc files.
set(CMAKE_FIND_ROOT_PATH /usr/${HALVENOR_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${HALVENOR_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The C library comes first from the sysroot, beside the sysroot's dynamic loader: with the
# target's multiarch packages installed, the host's loader cache would otherwise hand the
# sysroot's loader the C library of another Debian revision, which hangs at the first thread.
find_program(HALVENOR_QEMU ${HALVENOR_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVENOR_QEMU} -L /usr/${HALVENOR_ARM_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${HALVENOR_ARM_TRIPLE}/lib)
