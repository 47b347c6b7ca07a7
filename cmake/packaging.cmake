# Install layout, man pages, shell completion and the .deb/.rpm packages.
#
# kordo and its preview are tools for the superuser, so they go to sbin. The
# layout below is what `cmake --install` (with DESTDIR) puts down:
#   sbin/kordo
#   sbin/kordo-preview                    (tools/sandbox under its installed name)
#   share/man/man8/kordo.8.gz, share/man/man8/kordo-preview.8.gz
#   share/bash-completion/completions/kordo
#   share/zsh/vendor-completions/_kordo
#   share/fish/vendor_completions.d/kordo.fish
#   share/doc/kordo/README.md, share/doc/kordo/kordo.ini (an example)
#   share/doc/kordo/copyright, share/doc/kordo/changelog.gz
#   share/lintian/overrides/kordo
# The .deb holds exactly this. The .rpm follows its family's conventions
# (packaging/rpm-layout.cmake): the copyright file is a %license file in
# share/licenses/kordo, the changelog is the package's own %changelog, the
# zsh completion lies in share/zsh/site-functions, and there is no lintian
# override file.

include(GNUInstallDirs)

set(KORDO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KORDO_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# What the packages say about themselves. The defaults are placeholders that
# the distributions' checkers accept; a release build sets its own.
set(KORDO_PACKAGE_MAINTAINER "Kordo maintainers <kordo@example.com>"
    CACHE STRING "Maintainer named in the .deb and .rpm packages")
set(KORDO_PACKAGE_LICENSE "LicenseRef-Kordo"
    CACHE STRING "Licence of the packages: an SPDX identifier or LicenseRef-NAME")
set(KORDO_PACKAGE_LICENSE_TEXT
    "Placeholder: the licence terms are set when the package is built (the CMake cache variables KORDO_PACKAGE_LICENSE and KORDO_PACKAGE_LICENSE_TEXT)."
    CACHE STRING "Text of the licence, as one paragraph, for the copyright file")
set(KORDO_PACKAGE_COPYRIGHT "2026 Kordo maintainers"
    CACHE STRING "Copyright line of the copyright file (years and holder)")
set(KORDO_PACKAGE_URL "https://kordo.example.com/"
    CACHE STRING "Home page named in the .deb and .rpm packages")

# Reproducible builds: two builds of one commit give the same bytes wherever
# they lie. No build path reaches the objects, and the packages' time stamps
# are the commit's (packaging/cpack-project.cmake.in).
string(APPEND CMAKE_CXX_FLAGS_RELEASE
       " -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=")

# Files made from templates and compressed files: the man pages and the
# Debian changelog are gzipped without name or time stamp (gzip -n).
configure_file(${KORDO_PACKAGING_DIR}/copyright.in ${KORDO_PACKAGING_OUT}/copyright @ONLY)
configure_file(${KORDO_PACKAGING_DIR}/changelog.in ${KORDO_PACKAGING_OUT}/changelog @ONLY)
configure_file(${KORDO_PACKAGING_DIR}/changelog.rpm.in ${KORDO_PACKAGING_OUT}/changelog.rpm @ONLY)
configure_file(${KORDO_PACKAGING_DIR}/rpmlint.toml.in ${KORDO_PACKAGING_OUT}/rpmlint.toml @ONLY)
set(kordo_gzipped)
foreach(src IN ITEMS ${KORDO_PACKAGING_DIR}/kordo.8 ${KORDO_PACKAGING_DIR}/kordo-preview.8
                     ${KORDO_PACKAGING_OUT}/changelog)
  get_filename_component(name ${src} NAME)
  add_custom_command(OUTPUT ${KORDO_PACKAGING_OUT}/${name}.gz
                     COMMAND gzip -9 -n -c ${src} > ${KORDO_PACKAGING_OUT}/${name}.gz
                     DEPENDS ${src} VERBATIM)
  list(APPEND kordo_gzipped ${KORDO_PACKAGING_OUT}/${name}.gz)
endforeach()
add_custom_target(kordo_package_files ALL DEPENDS ${kordo_gzipped})

install(TARGETS kordo RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/sandbox DESTINATION ${CMAKE_INSTALL_SBINDIR}
        RENAME kordo-preview)
install(FILES ${KORDO_PACKAGING_OUT}/kordo.8.gz ${KORDO_PACKAGING_OUT}/kordo-preview.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# Each shell loads its completion from its vendor directory on first use of
# the command.
install(FILES ${KORDO_PACKAGING_DIR}/kordo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kordo)
install(FILES ${KORDO_PACKAGING_DIR}/kordo.zsh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        RENAME _kordo)
install(FILES ${KORDO_PACKAGING_DIR}/kordo.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${KORDO_PACKAGING_DIR}/kordo.ini ${CMAKE_SOURCE_DIR}/README.md
              ${KORDO_PACKAGING_OUT}/copyright ${KORDO_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${KORDO_PACKAGING_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kordo)

# Packages. The binary is static, so neither package depends on a library.
# What `kordo install` runs is required; what `kordo init` and kordo-preview
# run is only recommended (init passes over a missing program).
set(CPACK_PACKAGE_NAME kordo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kordo")
set(CPACK_PACKAGE_CONTACT ${KORDO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KORDO_PACKAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Server preparation and component installer for a product suite")
# Lines of at most 72 characters, as both families' checkers want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "kordo prepares a RHEL-like server that uses systemd and SELinux for"
       "the Kordo product suite (kordo init) and installs the suite's"
       "components from an installation bundle (kordo install), rendering"
       "their environment script, systemd units and database init script"
       "into the system. kordo-preview runs it first against a throwaway"
       "copy-on-write view of the host and reports every file it would"
       "change. The binary is static: it can be copied onto a server as it is.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# Settings that take effect when cpack runs: the time stamp, and the .rpm's
# own layout.
configure_file(${KORDO_PACKAGING_DIR}/cpack-project.cmake.in
               ${KORDO_PACKAGING_OUT}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${KORDO_PACKAGING_OUT}/cpack-project.cmake)

set(CPACK_GENERATOR DEB)
# rpmbuild is needed only to build the .rpm; a host without it still gets the
# .deb from a plain `cpack`, and the package test asks for both explicitly.
find_program(KORDO_RPMBUILD rpmbuild)
if(KORDO_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
endif()

# Debian: tar, gzip, coreutils, sed, util-linux and diffutils are essential
# (always there), so only unzip is required and the rest is recommended:
# useradd (passwd), hostnamectl (systemd), sysctl (procps), the sudoers file
# that init appends to (sudo), mount(8) for kordo-preview (mount).
# setenforce (selinux-utils) is only suggested: Debian hosts rarely run SELinux.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORDO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mount, passwd, procps, sudo, systemd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "selinux-utils")

# RHEL family: nothing is essential, so tar, gzip, unzip, chown's coreutils
# and bash (kordo-preview is a bash script) are required; init's useradd,
# hostnamectl, sysctl, setenforce, sed and sudoers file and kordo-preview's
# unshare, mount and diff are recommended.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE ${KORDO_PACKAGE_LICENSE})
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_URL ${KORDO_PACKAGE_URL})
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
set(CPACK_RPM_PACKAGE_REQUIRES "bash, coreutils, gzip, tar, unzip")
set(kordo_rpm_recommends diffutils libselinux-utils procps-ng sed shadow-utils sudo systemd
                         util-linux)
list(TRANSFORM kordo_rpm_recommends PREPEND "Recommends: ")
set(CPACK_RPM_CHANGELOG_FILE ${KORDO_PACKAGING_OUT}/changelog.rpm)
# The package owns its files and its own directories, not the shared ones.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/sbin /usr/share/man /usr/share/man/man8
    /usr/share/bash-completion /usr/share/bash-completion/completions
    /usr/share/zsh /usr/share/zsh/site-functions
    /usr/share/fish /usr/share/fish/vendor_completions.d
    /usr/share/licenses)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/kordo/copyright")
# The preamble of the .rpm's build recipe, after CPack's tags:
# - rpmbuild's post-install scripts would compress again and strip again
#   (CPack has stripped the binary already), and would add /usr/lib/.build-id
#   links to the binary;
# - the generated description has no Packager tag of CPack's: rpmbuild takes
#   %packager;
# - time stamps and build host come from SOURCE_DATE_EPOCH, not the build;
# - CPack 3.25 has no variable for weak dependencies other than Suggests.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
       "%define __os_install_post %{nil}"
       "%define _build_id_links none"
       "%define packager ${KORDO_PACKAGE_MAINTAINER}"
       "%define use_source_date_epoch_as_buildtime 1"
       "%define clamp_mtime_to_source_date_epoch 1"
       "%define _buildhost reproducible"
       ${kordo_rpm_recommends})

include(CPack)

if(KORDO_TESTS)
  # The man pages stay clean under both formatters' strictest checks.
  add_test(NAME packaging.manpage
           COMMAND ${KORDO_PACKAGING_DIR}/check-manpage ${KORDO_PACKAGING_DIR}/kordo.8)
  add_test(NAME packaging.manpage-preview
           COMMAND ${KORDO_PACKAGING_DIR}/check-manpage ${KORDO_PACKAGING_DIR}/kordo-preview.8
                   NAME SYNOPSIS DESCRIPTION OPTIONS REPORT "EXIT STATUS" EXAMPLES "SEE ALSO")

  # Both packages hold what `cmake --install` puts down, with the package
  # name, version and metadata set above. They are left in
  # <build>/test-packages for the checks below.
  set(kordo_test_packages ${CMAKE_BINARY_DIR}/test-packages)
  add_test(NAME packaging.packages
           COMMAND ${KORDO_PACKAGING_DIR}/check-packages ${CMAKE_BINARY_DIR}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${CMAKE_SOURCE_DIR}
                   ${kordo_test_packages})
  set_tests_properties(packaging.packages PROPERTIES FIXTURES_SETUP kordo_packages)

  # The released packages: a static kordo (a sanitizer build is neither
  # static nor what is shipped).
  if(KORDO_STATIC AND NOT KORDO_SANITIZE)
    # lintian and rpmlint find nothing but the overridden tags.
    add_test(NAME packaging.lint
             COMMAND ${KORDO_PACKAGING_DIR}/check-lint ${kordo_test_packages}
                     ${KORDO_PACKAGING_OUT}/rpmlint.toml)
    set_tests_properties(packaging.lint PROPERTIES FIXTURES_REQUIRED kordo_packages
                         SKIP_RETURN_CODE 77)

    # The .deb installed with dpkg into a fresh Debian root file system (made
    # once with mmdebstrap and kept as <build>/debian-root.tar), the .rpm with
    # rpm into an empty root; both removed again.
    add_test(NAME packaging.installed
             COMMAND ${KORDO_PACKAGING_DIR}/check-installed ${kordo_test_packages}
                     ${CMAKE_BINARY_DIR}/debian-root.tar)
    set_tests_properties(packaging.installed PROPERTIES FIXTURES_REQUIRED kordo_packages
                         SKIP_RETURN_CODE 77 TIMEOUT 1800)

    # Two release builds of the source in different directories give the
    # same binary and packages, byte for byte.
    add_test(NAME packaging.reproducible
             COMMAND ${KORDO_PACKAGING_DIR}/check-reproducible ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/reproducible)
    set_tests_properties(packaging.reproducible PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 3600)

    # The static binary runs on a host without a C library: no program
    # interpreter, and `kordo version` works in an empty chroot.
    add_test(NAME packaging.static
             COMMAND ${KORDO_PACKAGING_DIR}/check-static $<TARGET_FILE:kordo>)
    set_tests_properties(packaging.static PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()
