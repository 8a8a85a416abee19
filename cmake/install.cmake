# SPDX-License-Identifier: Apache-2.0
# Installation: the library (shared, or static with BUILD_SHARED_LIBS=OFF), the public headers
# (g722_api.h, and g722.hpp for C++), pkg-config files for it and the bank and a CMake package
# (find_package(g722) gives g722::g722, g722::g722bank, and g722::cpp for the C++ interface
# with C++17 required). The g722_static copy is for the tests only.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(G722_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/g722)

# Components (the Debian packages of cmake/packaging.cmake): libs, banklibs, dev, tool, gst.
install(TARGETS g722 g722_cpp EXPORT g722Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/interface/g722.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev)
install(EXPORT g722Targets NAMESPACE g722:: DESTINATION ${G722_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/g722Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/g722Config.cmake INSTALL_DESTINATION ${G722_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/g722ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/g722Config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/g722ConfigVersion.cmake
        DESTINATION ${G722_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds the prefix from its own location, so that it stays right for any
# --prefix given at install time.
set(G722_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${G722_PC_DIR}")
  set(G722_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _g722_up "/prefix/${G722_PC_DIR}" "/prefix")
  set(G722_PC_PREFIX "\${pcfiledir}/${_g722_up}")
  string(REGEX REPLACE "/$" "" G722_PC_PREFIX "${G722_PC_PREFIX}")
endif()
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(G722_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(G722_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
# The libraries need nothing beyond the C library (no C++ run time, no exceptions), so the
# same files serve the static build.
set(_g722_pc_files g722)
if(TARGET g722bank)
  list(APPEND _g722_pc_files g722bank)
endif()
foreach(_pc ${_g722_pc_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${_pc}.pc DESTINATION ${G722_PC_DIR} COMPONENT dev)
endforeach()
