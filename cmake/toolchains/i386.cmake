# SPDX-License-Identifier: Apache-2.0
# 32-bit x86 (i686), little-endian: Debian's i686-linux-gnu cross compiler. The tests run on
# the build machine's own CPU where its x86-64 kernel runs 32-bit programs (through the
# target's loader and libraries from the cross packages), else under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(G722_CROSS_TRIPLE i686-linux-gnu)
set(G722_CROSS_MULTIARCH i386-linux-gnu)
set(G722_CROSS_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
execute_process(COMMAND /usr/i686-linux-gnu/lib/ld-linux.so.2 --version
                RESULT_VARIABLE _g722_native OUTPUT_QUIET ERROR_QUIET)
if(_g722_native EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
endif()
