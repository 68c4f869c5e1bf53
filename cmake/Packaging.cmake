# The Debian package of the windowed program, made by `cpack -G DEB` in a
# Release build folder; scripts/package.sh builds and checks it.
include(GNUInstallDirs)
set(PALVORIN_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(PALVORIN_HOMEPAGE https://github.com/palvorin/palvorin)
set(PALVORIN_MAINTAINER "Palvorin developers <palvorin@users.noreply.github.com>")

# Debian wants the changelog and the manual page compressed with gzip -9n:
# no name and no time in them, so that each build makes the same bytes.
set(PALVORIN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/palvorin)
set(PALVORIN_ZIPPED)
foreach(pair debian/changelog:changelog.gz palvorin.1:palvorin.1.gz)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 zipped)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/${zipped}
    COMMAND sh -c "gzip -9cn \"$1\" >\"$2\"" sh
            ${PALVORIN_PACKAGING}/${source} ${PROJECT_BINARY_DIR}/packaging/${zipped}
    DEPENDS ${PALVORIN_PACKAGING}/${source}
    VERBATIM)
  list(APPEND PALVORIN_ZIPPED ${PROJECT_BINARY_DIR}/packaging/${zipped})
endforeach()
add_custom_target(palvorin_packaging_docs ALL DEPENDS ${PALVORIN_ZIPPED})
install(FILES ${PALVORIN_PACKAGING}/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${PALVORIN_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/palvorin.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palvorin)
set(CPACK_PACKAGE_VENDOR "Palvorin developers")
set(CPACK_PACKAGE_CONTACT ${PALVORIN_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PALVORIN_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite M3U playlists as plain US-ASCII text")
set(CPACK_PACKAGE_DESCRIPTION [=[
Palvorin rewrites M3U playlists in place so that their text becomes 7-bit
US-ASCII, for car stereos, old MP3 players and media boxes that read
nothing else. Each playlist is decoded (UTF-16, UTF-8 or the code page
of the user's language), its text in other scripts is romanized, its web
addresses are kept working and it is written back with CR LF line ends.

A failed write never costs a playlist its old content, and a crash or a
power cut leaves either the complete old or the complete new playlist.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PALVORIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PALVORIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
