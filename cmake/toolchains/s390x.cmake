# SPDX-License-Identifier: Apache-2.0
# 64-bit IBM Z, big-endian: Debian's s390x-linux-gnu cross compiler, tests under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(G722_CROSS_TRIPLE s390x-linux-gnu)
set(G722_CROSS_MULTIARCH s390x-linux-gnu)
set(G722_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
