# The Debian package (cpack -G DEB in the build folder; scripts/package.sh runs it): the
# executable in /opt/replicorda (linked from /usr/bin), its manual page, the systemd unit
# that "/install" writes, the metrics timer (off) and the settings
# file that the unit reads. The maintainer scripts are in packaging/debian.
set(_PACOTE ${PROJECT_SOURCE_DIR}/packaging/debian)
set(REPLICORDA_VERSAO_DEB ${PROJECT_VERSION})
set(REPLICORDA_ARQUIVO_AMBIENTE /etc/replicorda/replicorda.env)
# The chain's own address belongs here (-DCPACK_PACKAGE_CONTACT=...); the default is a
# reserved example domain.
set(CPACK_PACKAGE_CONTACT "Replicorda maintainers <replicorda@vendaro.example>"
  CACHE STRING "Maintainer of the Debian package: name <address>")

# The unit, written by the built executable (cmake/UnidadePacote.cmake).
set(_UNIDADE ${CMAKE_BINARY_DIR}/pacote/tavreplicorda.service)
add_custom_command(OUTPUT ${_UNIDADE}
  COMMAND ${CMAKE_COMMAND} -DEXECUTAVEL=$<TARGET_FILE:replicorda>
    -DPALCO=${CMAKE_BINARY_DIR}/pacote/palco -DSAIDA=${_UNIDADE}
    -DARQUIVO_AMBIENTE=${REPLICORDA_ARQUIVO_AMBIENTE}
    -P ${PROJECT_SOURCE_DIR}/cmake/UnidadePacote.cmake
  DEPENDS replicorda ${PROJECT_SOURCE_DIR}/cmake/UnidadePacote.cmake
  COMMENT "Writing the packaged tavreplicorda.service")
add_custom_target(unidade_pacote ALL DEPENDS ${_UNIDADE})

# The changelog, dated by SOURCE_DATE_EPOCH when it is set, gzipped without a time stamp.
string(TIMESTAMP REPLICORDA_DATA_PACOTE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_PACOTE}/changelog.in ${CMAKE_BINARY_DIR}/pacote/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
set(_CHANGELOG ${CMAKE_BINARY_DIR}/pacote/changelog.gz)
add_custom_command(OUTPUT ${_CHANGELOG}
  COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/pacote/changelog > ${_CHANGELOG}
  DEPENDS ${CMAKE_BINARY_DIR}/pacote/changelog)
add_custom_target(changelog_pacote ALL DEPENDS ${_CHANGELOG})

# The manual page replicorda(8), written by the built executable from the rows of its
# --help, gzipped without a time stamp.
set(_MANUAL ${CMAKE_BINARY_DIR}/pacote/replicorda.8)
add_custom_command(OUTPUT ${_MANUAL}.gz
  COMMAND $<TARGET_FILE:replicorda> --manual-page > ${_MANUAL}
  COMMAND ${GZIP} -9nc ${_MANUAL} > ${_MANUAL}.gz
  DEPENDS replicorda
  COMMENT "Writing the manual page replicorda(8)")
add_custom_target(manual_pacote ALL DEPENDS ${_MANUAL}.gz)

# replicorda on PATH: a link to the executable, which stays in /opt/replicorda (its
# self-update replaces it there).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/pacote/bin)
file(CREATE_LINK /opt/replicorda/replicorda ${CMAKE_BINARY_DIR}/pacote/bin/replicorda SYMBOLIC)

set(_LEITURA OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS replicorda RUNTIME DESTINATION /opt/replicorda)
install(FILES ${_UNIDADE} DESTINATION /lib/systemd/system PERMISSIONS ${_LEITURA})
install(FILES ${CMAKE_BINARY_DIR}/pacote/bin/replicorda DESTINATION /usr/bin)
install(FILES ${_MANUAL}.gz DESTINATION /usr/share/man/man8 PERMISSIONS ${_LEITURA})
# The Prometheus metrics' timer and service, not enabled by the package.
install(FILES ${_PACOTE}/replicorda-metrics.service ${_PACOTE}/replicorda-metrics.timer
  DESTINATION /lib/systemd/system PERMISSIONS ${_LEITURA})
install(FILES ${_PACOTE}/replicorda.env DESTINATION /etc/replicorda
  PERMISSIONS OWNER_READ OWNER_WRITE)
install(FILES ${_CHANGELOG} ${_PACOTE}/copyright DESTINATION /usr/share/doc/replicorda
  PERMISSIONS ${_LEITURA})
install(FILES ${_PACOTE}/lintian-overrides DESTINATION /usr/share/lintian/overrides
  RENAME replicorda PERMISSIONS ${_LEITURA})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME replicorda)
set(CPACK_PACKAGE_VERSION ${REPLICORDA_VERSAO_DEB})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The unit requires the local Firebird server's unit.
set(CPACK_DEBIAN_PACKAGE_DEPENDS firebird3.0-server)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "replication service of Firebird point-of-sale stations")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Every cycle Replicorda pulls the export-queue entries addressed to this
register from the head-office Firebird database, applies them to the
station's own Firebird database (the PDV database), deletes the applied
entries and writes day-by-day activity and error logs.
.
It runs as the systemd service tavreplicorda, which the package enables but
does not start: the station's connection settings (SYSEMP.DAT in
/opt/replicorda) come first. Its settings are read from
/etc/replicorda/replicorda.env.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${_PACOTE}/conffiles ${_PACOTE}/postinst ${_PACOTE}/prerm ${_PACOTE}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
