# Gives an executable target a file version that can be read back from the file on
# disk. On POSIX the four numbers go into an ELF section laid out like the fixed file
# information of a Windows version resource; a Windows build would use a .rc file.
set(_VERSAO_ARQUIVO_DIR ${CMAKE_CURRENT_LIST_DIR})

function(replicorda_versao_arquivo alvo major minor release build)
  foreach(n IN ITEMS ${major} ${minor} ${release} ${build})
    if(NOT n MATCHES "^[0-9]+$" OR n GREATER 65535)
      message(FATAL_ERROR "File version numbers must be 0..65535, got '${n}'")
    endif()
  endforeach()
  math(EXPR VERSAO_MS "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR VERSAO_LS "(${release} << 16) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  set(saida ${CMAKE_CURRENT_BINARY_DIR}/${alvo}_versao_arquivo.cpp)
  configure_file(${_VERSAO_ARQUIVO_DIR}/versao_arquivo.cpp.in ${saida} @ONLY)
  target_sources(${alvo} PRIVATE ${saida})
endfunction()
