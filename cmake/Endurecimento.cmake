# Hardened executables, as Debian builds its own packages and as Windows expects of a
# service run as LocalSystem. scripts/verifica-endurecimento.sh checks the result.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

add_compile_options(-fstack-protector-strong)
if(WIN32)
  # ASLR with a 64-bit address space, DEP; libssp comes in with the static runtime.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va
    -Wl,--nxcompat)
else()
  add_compile_options(-fstack-clash-protection -fcf-protection)
  # Fortify needs optimisation; the Debug (sanitizer) build goes without it.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
