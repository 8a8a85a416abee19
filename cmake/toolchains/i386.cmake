# 32-bit x86 (i686), little-endian: Debian's i686-linux-gnu cross compiler. The tests run on
# the build machine's own CPU (an x86-64 kernel runs 32-bit programs) through the target's
# loader and libraries from the cross packages; qemu-i386 hangs here creating threads.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(G722_CROSS_TRIPLE i686-linux-gnu)
set(G722_CROSS_MULTIARCH i386-linux-gnu)
set(G722_CROSS_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
