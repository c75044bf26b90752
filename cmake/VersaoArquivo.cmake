# Gives an executable target a file version that can be read back from the file on
# disk. On Windows it is a VERSIONINFO resource; on POSIX the four numbers go into an ELF
# section laid out like the fixed file information of that resource.
set(_VERSAO_ARQUIVO_DIR ${CMAKE_CURRENT_LIST_DIR})

function(replicorda_versao_arquivo alvo major minor release build)
  foreach(n IN ITEMS ${major} ${minor} ${release} ${build})
    if(NOT n MATCHES "^[0-9]+$" OR n GREATER 65535)
      message(FATAL_ERROR "File version numbers must be 0..65535, got '${n}'")
    endif()
  endforeach()
  if(WIN32)
    set(VERSAO_MAJOR ${major})
    set(VERSAO_MINOR ${minor})
    set(VERSAO_RELEASE ${release})
    set(VERSAO_BUILD ${build})
    set(saida ${CMAKE_CURRENT_BINARY_DIR}/${alvo}_versao_arquivo.rc)
    configure_file(${_VERSAO_ARQUIVO_DIR}/versao_arquivo.rc.in ${saida} @ONLY)
    # Without the code page, windres reads the accented texts as Latin-1.
    set_source_files_properties(${saida} PROPERTIES COMPILE_OPTIONS "-c;65001")
    target_sources(${alvo} PRIVATE ${saida})
    return()
  endif()
  math(EXPR VERSAO_MS "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR VERSAO_LS "(${release} << 16) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  set(saida ${CMAKE_CURRENT_BINARY_DIR}/${alvo}_versao_arquivo.cpp)
  configure_file(${_VERSAO_ARQUIVO_DIR}/versao_arquivo.cpp.in ${saida} @ONLY)
  target_sources(${alvo} PRIVATE ${saida})
endfunction()
