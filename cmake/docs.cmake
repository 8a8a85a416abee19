# SPDX-License-Identifier: Apache-2.0
# The API reference: Doxygen over the three public headers into <build>/docs/api/html, with
# every warning (an undocumented function, field, status code or parameter) an error.
set(G722_DOCS_DIR ${PROJECT_BINARY_DIR}/docs/api)
configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${G722_DOCS_DIR}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND ${CMAKE_COMMAND} -E make_directory ${G722_DOCS_DIR}
  COMMAND Doxygen::doxygen ${G722_DOCS_DIR}/Doxyfile
  WORKING_DIRECTORY ${G722_DOCS_DIR}
  COMMENT "API reference: ${G722_DOCS_DIR}/html/index.html"
  VERBATIM)
if(G722_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # A function, field or status code added to a public header without its documentation fails.
  # (Not in a cross build: its tests run in the target's environment.)
  add_test(NAME api_reference_complete COMMAND Doxygen::doxygen ${G722_DOCS_DIR}/Doxyfile
           WORKING_DIRECTORY ${G722_DOCS_DIR})
endif()
