# Install layout, man page, bash completion and the .deb/.rpm packages.
#
# kordo is a tool for the superuser, so it goes to sbin. The layout below is
# what `cmake --install` (with DESTDIR) and both packages hold:
#   sbin/kordo
#   share/man/man8/kordo.8
#   share/bash-completion/completions/kordo
#   share/doc/kordo/README.md, share/doc/kordo/kordo.ini (an example)

include(GNUInstallDirs)

set(KORDO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS kordo RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${KORDO_PACKAGING_DIR}/kordo.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# bash-completion loads completions/<command> on first use of <command>.
install(FILES ${KORDO_PACKAGING_DIR}/kordo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kordo)
install(FILES ${KORDO_PACKAGING_DIR}/kordo.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Packages. The binary is static, so neither package depends on a library;
# the programs that kordo runs on the host are only recommended.
set(KORDO_PACKAGE_MAINTAINER "Kordo maintainers <kordo@localhost>"
    CACHE STRING "Maintainer named in the .deb and .rpm packages")
set(KORDO_PACKAGE_LICENSE "Proprietary"
    CACHE STRING "Licence named in the .rpm package")

set(CPACK_PACKAGE_NAME kordo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kordo")
set(CPACK_PACKAGE_CONTACT ${KORDO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installer for the Kordo product suite")
set(CPACK_PACKAGE_DESCRIPTION
    "kordo prepares a systemd and SELinux server for the Kordo product suite "
    "(kordo init) and installs its components from an installation bundle "
    "(kordo install), rendering their environment script, systemd units and "
    "database init script into the system.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_GENERATOR DEB)
# rpmbuild is needed only to build the .rpm; a host without it still gets the
# .deb from a plain `cpack`, and the package test asks for both explicitly.
find_program(KORDO_RPMBUILD rpmbuild)
if(KORDO_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORDO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tar, unzip, sudo")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE ${KORDO_PACKAGE_LICENSE})
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
set(CPACK_RPM_PACKAGE_REQUIRES "tar, unzip")
# The package owns its files and share/doc/kordo, not the shared directories.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/sbin /usr/share/man /usr/share/man/man8
    /usr/share/bash-completion /usr/share/bash-completion/completions)
# Keep both packages' files the same as `cmake --install`: rpmbuild's
# post-install scripts would gzip the man page (CPack has stripped the binary
# already), and rpmbuild would add /usr/lib/.build-id links to the binary.
# The generated .rpm description has no Packager tag of CPack's; rpmbuild takes %packager.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
       "%define __os_install_post %{nil}"
       "%define _build_id_links none"
       "%define packager ${KORDO_PACKAGE_MAINTAINER}")

include(CPack)

if(KORDO_TESTS)
  # The man page stays clean under both formatters' strictest checks.
  add_test(NAME packaging.manpage
           COMMAND ${KORDO_PACKAGING_DIR}/check-manpage ${KORDO_PACKAGING_DIR}/kordo.8)

  # Both packages hold exactly what `cmake --install` puts down, with the
  # package name, version and metadata set above.
  add_test(NAME packaging.packages
           COMMAND ${KORDO_PACKAGING_DIR}/check-packages ${CMAKE_BINARY_DIR}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${CMAKE_SOURCE_DIR})

  # The static binary runs on a host without a C library: no program
  # interpreter, and `kordo version` works in an empty chroot.
  if(KORDO_STATIC AND NOT KORDO_SANITIZE)
    add_test(NAME packaging.static
             COMMAND ${KORDO_PACKAGING_DIR}/check-static $<TARGET_FILE:kordo>)
    set_tests_properties(packaging.static PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()
