/*
 * Builds the text of a systemd unit by joining fixed settings with the attributes of the service.
 * Aspas quotes what comes from the executable's path: the whole path for ExecStart and its folder
 * for ReadWritePaths. The name, display name and dependency are inserted as they stand, so they
 * must already be valid unit text. Nothing is written to disk here; the caller gets a string.
 */
#include "platform/posix/UnidadeSystemd.h"

namespace replicorda::platform {
namespace {

// Double quotes, "%" doubled (systemd's specifiers). On the command line "$" is special
// too (a variable) and is doubled; in a list of paths it is not.
std::string Aspas(const std::string& texto, bool linhaDeComando) {
    std::string r = "\"";
    for (char c : texto) {
        // Inside double quotes systemd takes a backslash as an escape, so a quote or a backslash
        // needs one before it.
        if (c == '"' || c == '\\')
            r += '\\';
        // These characters escape themselves: /opt/5%$x becomes "/opt/5%%$$x" on the command line
        // and "/opt/5%%$x" in a list of paths.
        if (c == '%' || (linhaDeComando && c == '$'))
            r += c;
        r += c;
    }
    return r + "\"";
}

} // namespace

std::string ArquivoAmbiente() {
    // The "-" that lets this file be absent belongs to the EnvironmentFile line, not to the path.
    return "/etc/replicorda/replicorda.env";
}

std::string TextoUnidadeSystemd(const AtributosServico& a) {
    // ReadWritePaths takes absolute paths, so the executable's path must be absolute; a bare file
    // name would give an empty folder.
    const std::string pasta = a.executavel.parent_path().string();
    // The "#" lines inside the strings are output and end up in the unit file. Requires alone sets
    // no order, hence After with the same dependency. Type=notify makes systemd wait for the
    // READY=1 that RelatorioSystemd sends. The two lines with 75 work as a pair and must match
    // CodigoReinicio: the first makes that exit a success, which Restart=on-failure would not
    // restart, and the second forces the restart. The SystemCallFilter line with "~" takes calls
    // away from the set allowed by the line before it, so their order matters.
    return "[Unit]\n"
           "Description=" +
           a.nomeExibicao +
           "\n"
           "Requires=" +
           a.dependencia +
           "\n"
           "After=" +
           a.dependencia +
           "\n"
           "# Restarted after every failure, however many: never left stopped for good.\n"
           "StartLimitIntervalSec=0\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           Aspas(a.executavel.string(), true) +
           "\n"
           "# Settings (REPLICORDA_...=value lines); optional.\n"
           "EnvironmentFile=-" +
           ArquivoAmbiente() +
           "\n"
           "# Control requests: SIGTERM stop, SIGINT shutdown, SIGUSR1 pause,\n"
           "# SIGUSR2 continue (systemctl kill -s SIGUSR1 " +
           a.nome +
           "), SIGHUP status.\n"
           "KillSignal=SIGTERM\n"
           "# A failed run (the failure is in the journal) is started again after a minute,\n"
           "# the rhythm of the cycle itself.\n"
           "Restart=on-failure\n"
           "RestartSec=60\n"
           "# A planned restart (its memory grew past REPLICORDA_LIMITE_CRESCIMENTO_MIB) ends\n"
           "# the process with this code between two cycles: not a failure, started again.\n"
           "SuccessExitStatus=75\n"
           "RestartForceExitStatus=75\n"
           "# A stop is acted on within one lock timeout and a few seconds; ten minutes also\n"
           "# cover slow connection attempts. A kill after that loses nothing (work not\n"
           "# committed is rolled back and its entries stay queued).\n"
           "TimeoutStopSec=10min\n"
           "# Confinement: the executable's folder holds the station INI file, the logs,\n"
           "# Temp and the self-update, and is the only place the service writes to.\n"
           "NoNewPrivileges=yes\n"
           "ProtectSystem=strict\n"
           "ReadWritePaths=" +
           Aspas(pasta, false) +
           "\n"
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "UMask=0027\n"
           "LimitCORE=0\n"
           "# It runs as root only to own its folder and replace its executable: no\n"
           "# capability, no device, no kernel or clock setting, no namespace of its own.\n"
           "CapabilityBoundingSet=\n"
           "PrivateDevices=yes\n"
           "ProtectKernelTunables=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectKernelLogs=yes\n"
           "ProtectControlGroups=yes\n"
           "ProtectClock=yes\n"
           "ProtectHostname=yes\n"
           "ProtectProc=invisible\n"
           "RestrictNamespaces=yes\n"
           "LockPersonality=yes\n"
           "RestrictRealtime=yes\n"
           "RestrictSUIDSGID=yes\n"
           "MemoryDenyWriteExecute=yes\n"
           "PrivateMounts=yes\n"
           "# The databases over TCP, systemd and the journal over local sockets (the\n"
           "# self-update's restart runs systemd-run).\n"
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
           "SystemCallArchitectures=native\n"
           "SystemCallFilter=@system-service\n"
           "SystemCallFilter=~@privileged @resources\n"
           "SystemCallErrorNumber=EPERM\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

} // namespace replicorda::platform
