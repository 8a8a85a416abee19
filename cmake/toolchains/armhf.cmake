# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM, hard-float ABI, little-endian: Debian's arm-linux-gnueabihf cross compiler, tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(G722_CROSS_TRIPLE arm-linux-gnueabihf)
set(G722_CROSS_MULTIARCH arm-linux-gnueabihf)
set(G722_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
