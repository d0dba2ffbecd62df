# `make package`: keplo_<version>_<arch>.deb from the install rules, by CPack's DEB generator.
# What Debian wants beyond the install rules (gzipped man pages, the copyright file, the
# changelog, README and LICENSE) is added to the package's tree only, by finish_deb.cmake, so that
# `make install` stays as it is.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keplo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project has no mailing list; the address is the one its commits carry.
set(KEPLO_MAINTAINER "The Keplo developers <maintainers@users.noreply.c-seed-590f76da.example>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")
set(CPACK_PACKAGE_VENDOR "The Keplo developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KEPLO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "coil inductance, self-capacitance and losses from two notch measurements")
# Lines of at most 80 columns, as dpkg shows them; a blank line separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
Keplo is a full-screen bench calculator for radio-frequency work, in the
terminal. A multi-turn coil with a known capacitor across it is connected in
series into a 50-ohm line between a signal generator and a power meter, where
the parallel resonator makes a notch.

From the notch frequency and depth measured with two different capacitors,
Keplo shows the coil's inductance L and self-capacitance Co, and at each
frequency the parallel loss resistance Rp, the reactance X, the quality factor
Q and the series loss resistance Rs.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)           # keplo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)            # Depends: as dpkg-shlibdeps reads the binary
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The copyright file in Debian's machine-readable format, made from LICENSE so the two agree.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(KEPLO_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX MATCH "Permission is hereby granted.*[^\n]" license_text "${license}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
set(KEPLO_LICENSE_TEXT "${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/deb/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog @ONLY)

set(CPACK_KEPLO_DOC_FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                          ${PROJECT_BINARY_DIR}/deb/copyright)
set(CPACK_KEPLO_CHANGELOG ${PROJECT_BINARY_DIR}/deb/changelog)
set(CPACK_KEPLO_STRIP "${CMAKE_STRIP}")
list(TRANSFORM KEPLO_MAN_PAGES REPLACE "(.+)" "${CMAKE_INSTALL_MANDIR}/man1/\\1.1"
               OUTPUT_VARIABLE CPACK_KEPLO_MAN_PAGES)
set(CPACK_KEPLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/keplo)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/finish_deb.cmake)
include(CPack)
