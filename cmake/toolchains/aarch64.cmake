# SPDX-License-Identifier: Apache-2.0
# 64-bit ARM, little-endian: Debian's aarch64-linux-gnu cross compiler, tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(G722_CROSS_TRIPLE aarch64-linux-gnu)
set(G722_CROSS_MULTIARCH aarch64-linux-gnu)
set(G722_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
