# SPDX-License-Identifier: Apache-2.0
# Release artefacts with CPack: `cpack --config CPackSourceConfig.cmake` makes the source
# tarball, `cpack -G DEB` the Debian packages, split as Debian splits a library:
#   libg722-2        libg722.so.2                         (component libs)
#   libg722bank2     libg722bank.so.2                     (component banklibs)
#   libg722-dev      headers, .so links, pkg-config and CMake files (component dev)
#   g722             the tool, its man page and bash completion (component tool)
#   gstreamer1.0-g722plc  the GStreamer plugin            (component gst)
# scripts/packages.sh configures a build for them (prefix /usr, no run path) and runs both.

set(CPACK_PACKAGE_NAME g722)
set(CPACK_PACKAGE_VENDOR "g722")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "g722 developers <g722@users.noreply.github.com>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

# The source tarball: the tracked tree without build output, downloads or editor files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME g722-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
  "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/out/" "/node_modules/" "/__pycache__/"
  "\\\\.egg-info/" "/fuzz/corpus-" "/demo-(in|out)\\\\.wav$" "/demo-report\\\\.html$" "~$" "\\\\.swp$")

# Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libs banklibs dev tool)
if(TARGET gstg722plc)
  list(APPEND CPACK_COMPONENTS_ALL gst)
  # The plugin calls only GLib and GStreamer; Debian wants every shared object linked to libc.
  target_link_options(gstg722plc PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(_deb_version "${PROJECT_VERSION}")

set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libg722-2)
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBS_DESCRIPTION "G.722 wideband speech codec - shared library
 The ITU-T G.722 sub-band ADPCM encoder and decoder (16 kHz speech,
 64/56/48 kbit/s, 10 ms frames) in bit-exact fixed-point arithmetic, with
 packet-loss concealment in the decoder. Five C functions; the host owns all
 instance memory.")
set(CPACK_DEBIAN_BANKLIBS_PACKAGE_NAME libg722bank2)
set(CPACK_DEBIAN_BANKLIBS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_BANKLIBS_PACKAGE_DEPENDS "libg722-2 (= ${_deb_version})")
set(CPACK_COMPONENT_BANKLIBS_DESCRIPTION "G.722 channel bank - shared library
 Codes one 10 ms G.722 frame of each of many channels per call, on the same
 state records as the single-channel functions of libg722.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libg722-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libg722-2 (= ${_deb_version}), libg722bank2 (= ${_deb_version})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "G.722 wideband speech codec - development files
 Headers (C: g722_api.h, g722_bank.h; C++: g722.hpp), pkg-config files
 (g722, g722bank) and the CMake package g722 (g722::g722, g722::g722bank,
 g722::cpp).")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME g722)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libg722-2 (= ${_deb_version})")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "G.722 wideband speech codec - command-line tool
 Encodes, decodes and round-trips audio files with simulated packet loss,
 decodes RTP captures (pcap, pcapng) and writes quality reports as text, JSON
 and HTML pages.")
set(CPACK_DEBIAN_GST_PACKAGE_NAME gstreamer1.0-g722plc)
set(CPACK_DEBIAN_GST_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_GST_PACKAGE_DEPENDS "libg722-2 (= ${_deb_version}), libg722bank2 (= ${_deb_version})")
set(CPACK_COMPONENT_GST_DESCRIPTION "GStreamer elements g722plcenc, g722plcdec and g722plcbankdec
 A G.722 encoder and a decoder that conceals lost packets (GAP events) with
 the concealment of libg722, bit-exact with the library, and a decoder of
 many streams at once through the channel bank of libg722bank.")
# The shared libraries: shlibs files for the packages that link them, and ldconfig on install.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(_triggers ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
file(WRITE ${_triggers} "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${_triggers})
set(CPACK_DEBIAN_BANKLIBS_PACKAGE_CONTROL_EXTRA ${_triggers})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds libg722.so.2 in the staging folders but, without its shlibs file there,
# leaves it out of the computed list: the tool and the plugin name it above. libg722.so.2 of the other packages from the staging folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_CURRENT_BINARY_DIR}/_CPack_Packages/Linux/DEB/g722-${PROJECT_VERSION}-Linux/libs/${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}
    ${CMAKE_CURRENT_BINARY_DIR}/_CPack_Packages/Linux/DEB/g722-${PROJECT_VERSION}-Linux/banklibs/${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

# What Debian puts beside every package: the copyright file and a changelog.
if(G722_DEBIAN_DOCS)
  string(TIMESTAMP _now "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
       "g722 (${_deb_version}) stable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}; what it adds, changes and fixes:\n"
       "    /usr/share/doc/libg722-dev/CHANGELOG.md.gz (CHANGELOG.md in the source).\n\n"
       " -- ${CPACK_PACKAGE_CONTACT}  ${_now}\n")
  foreach(_f changelog)
    execute_process(COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/debian/${_f})
  endforeach()
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/CHANGELOG.md.gz)
  # Debian's machine-readable form, pointing at the system's copy of the licence.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: g722\n\n"
       "Files: *\n"
       "Copyright: 2026-2027 the g722 developers\n"
       "License: Apache-2.0\n"
       " On Debian systems the full text of the Apache License, Version 2.0 is in\n"
       " /usr/share/common-licenses/Apache-2.0.\n")
  foreach(_comp ${CPACK_COMPONENTS_ALL})
    string(TOUPPER ${_comp} _up)
    set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${_up}_PACKAGE_NAME})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright DESTINATION ${_doc} COMPONENT ${_comp})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz DESTINATION ${_doc}
            RENAME changelog.gz COMPONENT ${_comp})
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/CHANGELOG.md.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libg722-dev COMPONENT dev)
endif()

include(CPack)
