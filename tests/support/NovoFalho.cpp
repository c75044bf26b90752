// A newer build of the service that never gets through a cycle, for the self-update's
// roll-back: the station's whole program, started with a setting that stops every run of
// the service (as the service, --console and --once) before its first cycle ends, the way
// a broken build fails on a station. --version and the publisher's tools work as usual, so
// the build can be signed and installed.

#include <cstdlib>
#include <string>

#define main PrincipalReplicorda
#include "service/Replicorda.cpp"
#undef main

int main(int argc, char** argv) {
    static char limiteInvalido[] = "REPLICORDA_LIMITE_ATUALIZACAO_MIB=0";
    const std::string primeiro = argc > 1 ? argv[1] : "";
    if (primeiro != "--version" && primeiro != "--sign-update" && primeiro != "--make-update-key")
        putenv(limiteInvalido);
    return PrincipalReplicorda(argc, argv);
}
