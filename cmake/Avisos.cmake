# replicorda_avisos(target...): the project's warnings on each of its own targets, so that
# Debian's and GoogleTest's sources keep their own. CI builds set REPLICORDA_WERROR, which
# turns every warning into an error.
option(REPLICORDA_WERROR "Treat the project's warnings as errors" OFF)
function(replicorda_avisos)
  foreach(alvo IN LISTS ARGN)
    target_compile_options(${alvo} PRIVATE -Wall -Wextra $<$<BOOL:${REPLICORDA_WERROR}>:-Werror>)
  endforeach()
endfunction()
