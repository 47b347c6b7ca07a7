# Run by cpack on the staged files of the .rpm, before rpmbuild packs them:
# turns the install layout (which is Debian's) into the RHEL family's.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${usr}/sbin/kordo")
  message(FATAL_ERROR "rpm-layout.cmake: no staged kordo under ${usr}")
endif()
# The licence is a %license file; the changelog is the package's %changelog.
file(MAKE_DIRECTORY "${usr}/share/licenses/kordo")
file(RENAME "${usr}/share/doc/kordo/copyright" "${usr}/share/licenses/kordo/copyright")
file(REMOVE "${usr}/share/doc/kordo/changelog.gz")
# zsh on the RHEL family reads vendor functions from site-functions.
file(MAKE_DIRECTORY "${usr}/share/zsh/site-functions")
file(RENAME "${usr}/share/zsh/vendor-completions/_kordo" "${usr}/share/zsh/site-functions/_kordo")
file(REMOVE_RECURSE "${usr}/share/zsh/vendor-completions" "${usr}/share/lintian")
