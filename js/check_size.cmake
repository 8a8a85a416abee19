# SPDX-License-Identifier: Apache-2.0
# Fails the build when the module WASM is larger than LIMIT bytes.
file(SIZE ${WASM} _size)
if(_size GREATER LIMIT)
  file(REMOVE ${WASM})
  message(FATAL_ERROR "${WASM} is ${_size} bytes, more than ${LIMIT}")
endif()
message(STATUS "g722.wasm: ${_size} bytes")
