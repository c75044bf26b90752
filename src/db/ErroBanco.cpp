/*
 * Captures everything a failure reported by the Firebird client has to say while its status vector
 * is at hand: text, error codes, SQLCODE and SQLSTATE. The questions about the kind of failure
 * then search the stored codes, so a failure of the layer itself, which has none, answers false to
 * both.
 */
#include "db/ErroBanco.h"

#include "db/detail/ApiFirebird.h"
#include "platform/Codificacao.h"

#include <type_traits>

namespace replicorda::db {

static_assert(std::is_same_v<ISC_STATUS, std::intptr_t>,
              "ErroBanco's public header takes the status vector as intptr_t");

namespace {

std::vector<std::intptr_t> CodigosDoStatus(const ISC_STATUS* status) {
    std::vector<std::intptr_t> codigos;
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        ISC_STATUS tipo = *p++;
        if (tipo == isc_arg_gds)
            codigos.push_back(*p);
        // A cstring argument fills two places after its tag, length and address; other kinds fill
        // one. A wrong step would take an argument for a tag.
        p += tipo == isc_arg_cstring ? 2 : 1;
    }
    return codigos;
}

} // namespace

std::string TextoDoStatus(const ISC_STATUS* status) {
    std::string texto;
    char buffer[1024];
    const ISC_STATUS* p = status;
    // Each call moves `p` past the message it wrote and gives 0 when none is left.
    while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
        if (!texto.empty())
            texto += "\r\n";
        texto += buffer;
    }
    return platform::DeAnsi(texto);
}

bool ErroBanco::ConexaoPerdida() const {
    // All codes are searched, since the telling one may follow a more general one.
    for (ISC_STATUS codigo : codigos_)
        switch (codigo) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_att_shutdown:
        case isc_shutdown:
            return true;
        }
    return false;
}

bool ErroBanco::ConflitoBloqueio() const {
    for (ISC_STATUS codigo : codigos_)
        switch (codigo) {
        case isc_lock_conflict:
        case isc_lock_timeout:
        case isc_deadlock:
        case isc_update_conflict:
            return true;
        }
    return false;
}

ErroBanco::ErroBanco(const ISC_STATUS* status)
    : std::runtime_error(TextoDoStatus(status)), codigos_(CodigosDoStatus(status)),
      sqlcode_(isc_sqlcode(status)) {
    // Five characters and the closing null.
    char estado[6] = {};
    fb_sqlstate(estado, status);
    sqlstate_.assign(estado, 5);
}

} // namespace replicorda::db
