# SPDX-License-Identifier: Apache-2.0
# Shared part of the Linux cross toolchains: Debian's <triple>-gcc/g++, the target's libraries
# under /usr/<triple> (and Debian's multiarch directories for the optional tool), test programs
# run under qemu-user with the target's loader and libraries (no binfmt registration needed).
# The including file sets G722_CROSS_TRIPLE, G722_CROSS_MULTIARCH and G722_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${G722_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${G722_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${G722_CROSS_MULTIARCH})

set(CMAKE_FIND_ROOT_PATH /usr/${G722_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries of the target from Debian's multiarch packages (libsndfile1-dev:<arch>, ...);
# nothing of the build machine's own architecture is found.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${G722_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The target libc from the cross packages comes first, matching the loader from -L: a
# multiarch libc6:<arch> of another version (installed for the tool) hangs in thread creation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${G722_CROSS_QEMU} -L /usr/${G722_CROSS_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${G722_CROSS_TRIPLE}/lib)
