# The Debian package: `cpack -G DEB` in the x64 tree (after the x86 tree is built) makes
# bsp_<version>_amd64.deb of the installed layout (cmake/install.cmake) under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bsp)
set(CPACK_PACKAGE_VERSION ${BSP_VERSION_STRING})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(BSP_PACKAGE_MAINTAINER "bsp maintainers <bsp-maintainers@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BSP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "board-support software for one desktop motherboard")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The bsp command line runs the board's deliverables (the 32-bit hardware item
provider, the SMM variable driver and the firmware-update plug-in) on a model
of the board, and reads and writes real firmware image files: items, NVRAM
variables, flash images and capsules, secure-boot keys and sensors.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends comes from the libraries the package's programs and libraries need. The 32-bit
# runtimes are looked up in the multilib folder first, so that they are taken from Debian's
# multilib packages (libc6-i386, lib32stdc++6, lib32gcc-s1), which the x86 tree links
# against, and not from the i386 architecture's own a machine may also have.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/lib32)

# The Debian files of the package alone (packaging/): copyright, the changelog of this build,
# and the lintian overrides, each with its reason.
find_package(Git QUIET)
set(changelog_date "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%aD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT changelog_date)
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/package_docs.cmake.in ${CMAKE_BINARY_DIR}/package/docs.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package/docs.cmake)
include(CPack)
