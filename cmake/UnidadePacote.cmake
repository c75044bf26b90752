# Run as a script (cmake -P) by the build: writes the systemd unit of the Debian package.
# The text is the one "/install" writes, produced by the built executable itself placed at
# a staging copy of the packaged path; only the staging prefix is taken out again. The
# package adds the settings file to it.
#   -DEXECUTAVEL=<built executable> -DPALCO=<staging folder> -DSAIDA=<unit file>
#   -DARQUIVO_AMBIENTE=<settings file>
set(pasta ${PALCO}/opt/replicorda)
file(REMOVE_RECURSE ${PALCO})
file(MAKE_DIRECTORY ${pasta} ${PALCO}/unidades)
file(COPY_FILE ${EXECUTAVEL} ${pasta}/replicorda)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env REPLICORDA_PASTA_UNIDADES=${PALCO}/unidades
    ${pasta}/replicorda /install /silent
  RESULT_VARIABLE resultado OUTPUT_VARIABLE saida ERROR_VARIABLE saida)
file(GLOB unidades ${PALCO}/unidades/*.service)
list(LENGTH unidades n)
if(NOT resultado EQUAL 0 OR NOT n EQUAL 1)
  message(FATAL_ERROR "replicorda /install did not write one unit (${resultado}): ${saida}")
endif()
file(READ ${unidades} texto)
string(REPLACE "${PALCO}/opt/replicorda" "/opt/replicorda" texto "${texto}")
string(FIND "${texto}" "${PALCO}" resto)
if(NOT resto EQUAL -1)
  message(FATAL_ERROR "The unit names the staging folder in a form that cannot be replaced "
    "(build in a folder without quotes, backslashes, % or $): ${texto}")
endif()
set(linha "EnvironmentFile=-${ARQUIVO_AMBIENTE}")
string(FIND "${texto}" "${linha}\n" existe)
if(existe EQUAL -1)
  string(REPLACE "[Service]\n" "[Service]\n${linha}\n" texto "${texto}")
endif()
file(WRITE ${SAIDA} "${texto}")
file(REMOVE_RECURSE ${PALCO})
