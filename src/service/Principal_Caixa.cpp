// Register identity and session registration on both databases.

#include "db/TextoSql.h"
#include "platform/Codificacao.h"
#include "service/Principal.h"

namespace replicorda {
namespace {

using db::LiteralSql;

// Without a blank, find gives npos and the whole text is kept; "ABC LTDA" gives "ABC", and a
// leading blank gives an empty text.
std::string AteOPrimeiroBranco(const std::string& texto) {
    return texto.substr(0, texto.find(' '));
}

// Counts only bytes that begin a UTF-8 character and cuts where the first surplus one begins, so
// no character is split: "São" with a maximum of 2 gives "Sã", three bytes.
std::string PrimeirosCaracteres(const std::string& utf8, std::size_t maximo) {
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && caracteres++ == maximo)
            return utf8.substr(0, i);
    return utf8;
}

} // namespace

// Also sets the branch and serial number that later steps of the cycle use, so it runs before
// IniciaVariaveis. On failure it returns 0 and the cycle goes on with that register number.
std::int32_t TTavReplicorda::PegaMeuCaixa() {
    Log().GravaAtividade("Capturando Nro do Caixa");
    try {
        db::Consulta consulta(DadosPDV);
        consulta.Adiciona("SELECT ECF_NROCAIXA,ECF_FILIAL, ECF_NROSERIE FROM PARAMETROSECF");
        consulta.Adiciona("WHERE ECF_ESTACAO = " + LiteralSql(campos_.Estacao));
        consulta.Abre();
        std::int32_t caixa = consulta.Inteiro("ECF_NROCAIXA");
        campos_.Filial = consulta.Inteiro("ECF_FILIAL");
        campos_.NroSerie = consulta.Texto("ECF_NROSERIE");
        return caixa;
    } catch (const std::exception& e) {
        Log().GravaErro("PegaMeuCaixa", e.what(), "");
        return 0;
    }
}

// The variable belongs to the database session, so each newly opened connection needs it again. A
// failure here is not caught and ends the cycle.
void TTavReplicorda::RegistraAplicacaoPDV() {
    Log().GravaAtividade("Registrando Aplicação Vendaro");
    {
        db::Consulta consulta(DadosPDV);
        consulta.Adiciona("SELECT RDB$SET_CONTEXT('USER_SESSION','PROGRAMA','REPLICORDA')");
        consulta.Adiciona("FROM RDB$DATABASE");
        consulta.Abre();
    }
    TRPDV.CommitRetaining();
}

std::string TTavReplicorda::PegaUsuario(const std::string& serie) {
    Log().GravaAtividade("Capturando Usuário");
    std::string marca, modelo;
    try {
        // QGenServidor is shared with other routines, so it is emptied before use and closed again
        // afterwards, also after a failure.
        QGenServidor.Fecha();
        QGenServidor.Limpa();
        QGenServidor.Adiciona("SELECT IMP_MARCA, IMP_MODELO FROM IMPRESSORASFISCAIS");
        QGenServidor.Adiciona("WHERE IMP_SERIE = " + LiteralSql(serie));
        QGenServidor.Prepara();
        QGenServidor.Abre();
        marca = QGenServidor.Texto(0);
        modelo = QGenServidor.Texto(1);
    } catch (const std::exception& e) {
        Log().GravaErro("", e.what(), "");
    }
    QGenServidor.Fecha();
    marca = AteOPrimeiroBranco(marca);
    modelo = AteOPrimeiroBranco(modelo);
    // An empty result, also after a failed lookup, tells IniciaVariaveis to use its fallback name.
    if (marca.empty() && modelo.empty())
        return "";
    return PrimeirosCaracteres(marca + " " + modelo, 20);
}

// Needs TRIniciavel active and ends it either way, by commit or rollback, so the caller starts it
// again before the next call. A failure is only logged, and the remaining registrations still run.
void TTavReplicorda::ChamadaIniciavel(const std::string& texto) {
    try {
        SQLInicio.Fecha();
        SQLInicio.Limpa();
        SQLInicio.Adiciona(texto);
        SQLInicio.Executa();
        TRIniciavel.Commit();
    } catch (const std::exception& e) {
        Log().GravaErro("", e.what(), "");
        TRIniciavel.Rollback();
    }
}

void TTavReplicorda::IniciaVariaveis(std::int32_t caixa) {
    if (!TRIniciavel.Ativa())
        TRIniciavel.Inicia();
    std::string usuario = PegaUsuario(campos_.NroSerie);
    // Register 3 without a known printer is registered as "ECF 3".
    if (usuario.empty())
        usuario = "ECF " + std::to_string(caixa);

    Log().GravaAtividade("Iniciando Variável Usuário");
    ChamadaIniciavel("EXECUTE PROCEDURE INICIA_VARIAVEL_BANCO('USUARIO'," + LiteralSql(usuario) +
                     ")");
    TRIniciavel.Inicia();
    Log().GravaAtividade("Iniciando Variável Estação");
    ChamadaIniciavel("EXECUTE PROCEDURE INICIA_VARIAVEL_BANCO('ESTACAO'," +
                     LiteralSql(campos_.Estacao) + ")");
    TRIniciavel.Inicia();
    Log().GravaAtividade("Registrando Aplicação Gestaro");
    // The transaction is not restarted after this last call; the check at the top starts it in the
    // next cycle.
    ChamadaIniciavel("EXECUTE PROCEDURE INICIA_APLICACAO(" +
                     LiteralSql("Replicorda " + campos_.VersaoCurta) + ")");
}

} // namespace replicorda
