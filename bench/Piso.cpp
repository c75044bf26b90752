// The floor of the benchmark: one synchronisation cycle issued straight through
// libfbclient, with nothing of the service around it: the naive yardstick. It sends the
// cycle's statements as written, each prepared, executed and dropped for every entry (the
// column discovery, the computed-column query, the upsert and the queue deletion included),
// with the service's statement texts, order and commits; the service prepares once per
// batch what it can reuse, and is measured against this.
//
// Usage: replicorda_piso HOST PORT SERVER_DB PDV_DB STATION
// Passwords come from the same variables the service reads: REPLICORDA_SENHA_PADRAO (PDV
// login, and the server's when the vault is empty) and REPLICORDA_SENHA_COFRE (vault).

#include "replicacao/ReplicacaoPura.h"
#include "texto/Texto.h"

#include <cstdlib>
#include <cstring>
#include <ibase.h>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A failed call leaves 1 followed by a non-zero code in the status vector. A vector that starts
// with 1 and 0 is a success, possibly with warnings after it, and passes.
void Ok(const ISC_STATUS* s) {
    if (s[0] != 1 || s[1] == 0)
        return;
    std::string texto;
    char linha[1024];
    const ISC_STATUS* p = s;
    // Each call renders one message and moves p to the next, returning 0 at the end, so the
    // exception carries the whole chain of causes.
    while (fb_interpret(linha, sizeof linha, &p) > 0)
        texto += std::string(linha) + "\n";
    throw std::runtime_error(texto);
}

// Doubles each quote so that the value stays inside its literal: O'Neil becomes 'O''Neil'.
std::string Lit(const std::string& t) {
    std::string r = "'";
    for (char c : t)
        r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

// Owns one attachment. The constructor throws when the attach fails, so an object that exists is
// attached until Desconecta. Copies would share the handle, so it is passed by reference.
class Banco {
public:
    Banco(const std::string& endereco, const std::string& usuario, const std::string& senha) {
        std::vector<char> dpb{isc_dpb_version1};
        // A parameter is a tag byte, a length byte and the value: "ZAVRE" takes 7 bytes. The
        // single length byte bounds a value at 255 bytes.
        auto poe = [&](char tag, const std::string& v) {
            dpb.push_back(tag);
            dpb.push_back(static_cast<char>(v.size()));
            dpb.insert(dpb.end(), v.begin(), v.end());
        };
        poe(isc_dpb_user_name, usuario);
        poe(isc_dpb_password, senha);
        poe(isc_dpb_lc_ctype, "WIN1252");
        // Path and login in UTF-8, as the service sends them.
        dpb.insert(dpb.end(), {isc_dpb_utf8_filename, 0});
        dpb.insert(dpb.end(), {isc_dpb_sql_dialect, 1, 3});
        // Restricts the client to the network provider, so the attachment goes through the server
        // and not through an engine loaded in this process.
        poe(isc_dpb_config, "Providers=Remote");
        ISC_STATUS_ARRAY s;
        isc_attach_database(s, static_cast<short>(endereco.size()), endereco.c_str(), &h,
                            static_cast<short>(dpb.size()), dpb.data());
        Ok(s);
    }
    // Serves the paths an exception cuts short, so errors are dropped here. After Desconecta the
    // library has zeroed the handle and nothing is detached twice.
    ~Banco() {
        ISC_STATUS_ARRAY s;
        if (h)
            isc_detach_database(s, &h);
    }
    // The normal end of an attachment: unlike the destructor it reports a failure. Its
    // transactions have to be finished first.
    void Desconecta() {
        ISC_STATUS_ARRAY s;
        isc_detach_database(s, &h);
        Ok(s);
    }
    isc_db_handle h = 0;
};

// A reusable transaction: the parameters are kept, and Inicia may be called again after Commit or
// Rollback, which zero the handle. It keeps a reference to its Banco, so it must be destroyed
// before it; the destructor rolls back whatever is still open.
class Tr {
public:
    Tr(Banco& b, std::vector<char> tpb) : banco(b), tpb_(std::move(tpb)) {
        // Callers list just the options; the version byte must come first in the block. An empty
        // list therefore leaves Firebird's default transaction.
        tpb_.insert(tpb_.begin(), isc_tpb_version3);
    }
    ~Tr() {
        ISC_STATUS_ARRAY s;
        if (h)
            isc_rollback_transaction(s, &h);
    }
    void Inicia() {
        ISC_STATUS_ARRAY s;
        isc_start_transaction(s, &h, 1, &banco.h, static_cast<unsigned short>(tpb_.size()),
                              tpb_.data());
        Ok(s);
    }
    void Commit() {
        ISC_STATUS_ARRAY s;
        isc_commit_transaction(s, &h);
        Ok(s);
    }
    // Commits the work but keeps the transaction and its handle alive, so the next statement needs
    // no Inicia.
    void Retem() {
        ISC_STATUS_ARRAY s;
        isc_commit_retaining(s, &h);
        Ok(s);
    }
    void Rollback() {
        ISC_STATUS_ARRAY s;
        isc_rollback_transaction(s, &h);
        Ok(s);
    }
    Banco& banco;
    isc_tr_handle h = 0;

private:
    std::vector<char> tpb_;
};

// One XSQLDA with its buffers.
class Area {
public:
    explicit Area(short n = 1) { Redimensiona(n); }
    // Wipes the descriptor and sets its capacity to n columns. XSQLVAR references taken earlier no
    // longer hold, and Aloca has to run again once the server has described the columns.
    void Redimensiona(short n) {
        mem_.assign(XSQLDA_LENGTH(n), 0);
        A()->version = SQLDA_VERSION1;
        A()->sqln = n;
    }
    XSQLDA* A() { return reinterpret_cast<XSQLDA*>(mem_.data()); }
    XSQLVAR& operator[](int i) { return A()->sqlvar[i]; }
    // Must follow a describe, which supplies the column count and lengths. Both vectors reach
    // their final size before the loop takes pointers into them, so no pointer moves afterwards.
    void Aloca() {
        dados_.assign(static_cast<std::size_t>(A()->sqld), {});
        nulos_.assign(static_cast<std::size_t>(A()->sqld), 0);
        for (int i = 0; i < A()->sqld; ++i) {
            XSQLVAR& v = (*this)[i];
            // A VARCHAR's sqllen leaves out its 2-byte length prefix, hence the 2; the 8 is slack.
            // A 20-byte VARCHAR gets 30 bytes.
            dados_[i].assign(static_cast<std::size_t>(v.sqllen) + 2 + 8, 0);
            v.sqldata = dados_[i].data();
            // The low bit marks the column as nullable, which makes the library use sqlind. This
            // is why type tests elsewhere mask it with & ~1.
            v.sqltype |= 1;
            v.sqlind = &nulos_[i];
        }
    }

private:
    std::vector<char> mem_;
    std::vector<std::vector<char>> dados_;
    std::vector<short> nulos_;
};

// One statement with its input and output areas. The order is Prepara, the parameters in entrada,
// Executa, Busca until false, Fecha, Drop. Prepara allocates a new handle, so a statement used
// before must go through Drop first.
class Stmt {
public:
    ~Stmt() {
        ISC_STATUS_ARRAY s;
        if (h)
            isc_dsql_free_statement(s, &h, DSQL_drop);
    }
    void Prepara(Banco& b, Tr& t, const std::string& sql) {
        ISC_STATUS_ARRAY s;
        isc_dsql_allocate_statement(s, &b.h, &h);
        Ok(s);
        // Room for 20 columns is a first guess that saves a second describe for narrow queries.
        // With 35 columns sqld comes back as 35 against sqln 20, and the area is enlarged and
        // described again. The parameters below follow the same scheme.
        saida.Redimensiona(20);
        // Length 0 tells the library that the text ends at its null byte; 3 is the SQL dialect,
        // the same as in the attachment.
        isc_dsql_prepare(s, &t.h, &h, 0, sql.c_str(), 3, saida.A());
        Ok(s);
        if (saida.A()->sqld > saida.A()->sqln) {
            saida.Redimensiona(saida.A()->sqld);
            isc_dsql_describe(s, &h, 1, saida.A());
            Ok(s);
        }
        saida.Aloca();
        entrada.Redimensiona(20);
        isc_dsql_describe_bind(s, &h, 1, entrada.A());
        Ok(s);
        if (entrada.A()->sqld > entrada.A()->sqln) {
            entrada.Redimensiona(entrada.A()->sqld);
            isc_dsql_describe_bind(s, &h, 1, entrada.A());
            Ok(s);
        }
        entrada.Aloca();
    }
    void Executa(Tr& t) {
        ISC_STATUS_ARRAY s;
        isc_dsql_execute(s, &t.h, &h, 1, entrada.A());
        Ok(s);
        // Output columns mean there is something to close later; a plain DELETE or UPDATE leaves
        // the flag false.
        cursor = saida.A()->sqld > 0;
    }
    bool Busca() {
        ISC_STATUS_ARRAY s;
        // 100 is the library's end-of-rows code, not a failure, so it is tested before Ok sees the
        // status.
        if (isc_dsql_fetch(s, &h, 1, saida.A()) == 100)
            return false;
        Ok(s);
        return true;
    }
    void Fecha() {
        // Closing a statement that has no open cursor is an error in Firebird; the flag lets
        // callers call Fecha without knowing what ran before.
        if (!cursor)
            return;
        cursor = false;
        ISC_STATUS_ARRAY s;
        isc_dsql_free_statement(s, &h, DSQL_close);
        Ok(s);
    }
    // Does nothing on a statement never prepared, so callers can drop before each Prepara, the
    // first included. The zeroed handle also keeps the destructor from dropping again.
    void Drop() {
        if (!h)
            return;
        cursor = false;
        ISC_STATUS_ARRAY s;
        isc_dsql_free_statement(s, &h, DSQL_drop);
        Ok(s);
        h = 0;
    }
    // Gives the current row's column i as text. NULL gives "", and so does a type outside the four
    // handled here, so the caller can't tell them apart. Integers ignore sqlscale: a NUMERIC(9,2)
    // of 12.50 comes out as 1250.
    std::string Texto(int i) {
        XSQLVAR& v = saida[i];
        if (*v.sqlind == -1)
            return "";
        if ((v.sqltype & ~1) == SQL_VARYING) {
            short n;
            std::memcpy(&n, v.sqldata, 2);
            return std::string(v.sqldata + 2, static_cast<std::size_t>(n));
        }
        if ((v.sqltype & ~1) == SQL_TEXT) {
            std::string r(v.sqldata, static_cast<std::size_t>(v.sqllen));
            // CHAR columns arrive padded with blanks to their full length.
            while (!r.empty() && r.back() == ' ')
                r.pop_back();
            return r;
        }
        if ((v.sqltype & ~1) == SQL_LONG) {
            ISC_LONG n;
            std::memcpy(&n, v.sqldata, 4);
            return std::to_string(n);
        }
        if ((v.sqltype & ~1) == SQL_INT64) {
            ISC_INT64 n;
            std::memcpy(&n, v.sqldata, 8);
            return std::to_string(n);
        }
        return "";
    }
    // Overrides the described type with a VARCHAR of exactly this length and leaves the conversion
    // to the server. "ABC" takes 5 bytes: the length 3 in two bytes, then the text. Call it after
    // Prepara and before Executa.
    void TextoParametro(int i, const std::string& t) {
        XSQLVAR& v = entrada[i];
        v.sqltype = SQL_VARYING | 1;
        v.sqlsubtype = 0;
        v.sqllen = static_cast<short>(t.size());
        // The statement keeps the buffer because Executa reads it later. When buffers_ grows, the
        // inner vectors are moved and their storage stays where it was, so sqldata of earlier
        // parameters still holds.
        buffers_.emplace_back(t.size() + 2);
        short n = static_cast<short>(t.size());
        std::memcpy(buffers_.back().data(), &n, 2);
        std::memcpy(buffers_.back().data() + 2, t.data(), t.size());
        v.sqldata = buffers_.back().data();
        *v.sqlind = 0;
    }

    isc_stmt_handle h = 0;
    Area saida, entrada;
    bool cursor = false;
    std::vector<std::vector<char>> buffers_;
};

// Opens, executes, reads every row and releases a query, as the service's short-lived
// queries do.
template <typename Linha> void Consulta(Banco& b, Tr& t, const std::string& sql, Linha linha) {
    // The callback sees the statement at its current row. The next Busca overwrites that row, so a
    // value to be kept has to be copied, as Texto does.
    Stmt q;
    q.Prepara(b, t, sql);
    q.Executa(t);
    while (q.Busca())
        linha(q);
    q.Fecha();
    q.Drop();
}

// A blob id has meaning only within its own database, so the content is read from one side and
// written to a new blob on the other, whose id goes into destino. Both transactions must be
// active, and the row that takes the new id has to be written in trPara.
std::string CopiaBlob(Banco& de, Tr& trDe, Banco& para, Tr& trPara, const ISC_QUAD& origem,
                      ISC_QUAD& destino) {
    ISC_STATUS_ARRAY s;
    isc_blob_handle b = 0;
    ISC_QUAD id = origem;
    isc_open_blob2(s, &de.h, &trDe.h, &b, &id, 0, nullptr);
    Ok(s);
    std::string conteudo;
    char buffer[32768];
    for (;;) {
        unsigned short lidos = 0;
        // isc_segment is not a failure: the segment is longer than the buffer and the rest comes
        // with the next call. A segment of 40,000 bytes arrives as 32,768 and then 7,232.
        ISC_STATUS r = isc_get_segment(s, &b, &lidos, sizeof buffer, buffer);
        if (r == isc_segstr_eof)
            break;
        if (r != 0 && r != isc_segment)
            Ok(s);
        conteudo.append(buffer, lidos);
    }
    isc_close_blob(s, &b);
    Ok(s);
    isc_blob_handle n = 0;
    isc_create_blob2(s, &para.h, &trPara.h, &n, &destino, 0, nullptr);
    Ok(s);
    isc_put_segment(s, &n, static_cast<unsigned short>(conteudo.size()), conteudo.data());
    Ok(s);
    isc_close_blob(s, &n);
    Ok(s);
    return conteudo;
}

// One cycle from vault to queue. The constructor already attaches to the vault for the server's
// password; Executa then opens both databases, registers the session and hands the queue to Lote.
// For each entry, Upsert leaves in nomes_ the column order that Atualiza binds by, so the two have
// to stay in step.
class Ciclo {
public:
    Ciclo(const std::string& host, const std::string& porta, const std::string& servidor,
          const std::string& pdv, std::string estacao)
        : estacao_(std::move(estacao)) {
        const char* padrao = std::getenv("REPLICORDA_SENHA_PADRAO");
        const char* cofre = std::getenv("REPLICORDA_SENHA_COFRE");
        // getenv returns null for an unset variable, and a std::string can't be built from null.
        senhaPadrao_ = padrao ? padrao : "";
        senhaServidor_ = SenhaDoCofre(host + "/" + porta + ":Senha_Gestaro", cofre ? cofre : "");
        enderecoPdv_ = host + "/" + porta + ":" + pdv;
        enderecoServidor_ = host + "/" + porta + ":" + servidor;
    }

    void Executa() {
        // Each Banco is declared before its transactions. Destruction runs in reverse, so when an
        // exception cuts the cycle short the transactions are rolled back before their attachment
        // goes.
        Banco pdv(enderecoPdv_, "ZAVRE", senhaPadrao_);
        Tr trPdv(pdv, {isc_tpb_read_committed, isc_tpb_rec_version});
        trPdv.Inicia();
        Banco srv(enderecoServidor_, "ZAVRE", senhaServidor_);
        Tr trSrv(srv, {isc_tpb_read_committed, isc_tpb_rec_version});
        // With nowait a lock conflict fails at once instead of blocking the cycle. trLeitura is
        // also read-only and is restarted around each lookup.
        Tr trIni(srv, {isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait});
        Tr trLeitura(srv,
                     {isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait, isc_tpb_read});

        // The update check finds no newer build.
        trLeitura.Inicia();
        // The answer is ignored: the query is here for its cost.
        Consulta(srv, trLeitura,
                 "SELECT VERSAO FROM ARQUIVOS_SECUNDARIOS\r\nWHERE NOME = 'Replicorda'\r\n",
                 [](Stmt&) {});
        trLeitura.Rollback();

        // Register and session.
        int caixa = 0, filial = 0;
        std::string serie;
        Consulta(pdv, trPdv,
                 "SELECT ECF_NROCAIXA,ECF_FILIAL, ECF_NROSERIE FROM PARAMETROSECF\r\nWHERE "
                 "ECF_ESTACAO = " +
                     Lit(estacao_) + "\r\n",
                 [&](Stmt& q) {
                     // Takes the first row and skips the rest. Without a row, caixa and filial
                     // stay 0 and the cycle goes on with them.
                     if (!serie.empty() || caixa)
                         return;
                     // A NULL comes from Texto as "", on which stoi throws, and that ends the
                     // cycle.
                     caixa = std::stoi(q.Texto(0));
                     filial = std::stoi(q.Texto(1));
                     serie = q.Texto(2);
                 });
        // A USER_SESSION variable belongs to the attachment, so it outlives the commits that
        // follow.
        Consulta(pdv, trPdv,
                 "SELECT RDB$SET_CONTEXT('USER_SESSION','PROGRAMA','REPLICORDA')\r\nFROM "
                 "RDB$DATABASE\r\n",
                 [](Stmt&) {});
        trPdv.Retem();
        trIni.Inicia();
        {
            // The printer lookup is prepared, then opened, each in a read transaction.
            Stmt q;
            // A prepared statement belongs to the attachment, not to the transaction, so it
            // survives this rollback and runs in the next transaction.
            trLeitura.Inicia();
            q.Prepara(srv, trLeitura,
                      "SELECT IMP_MARCA, IMP_MODELO FROM IMPRESSORASFISCAIS\r\nWHERE IMP_SERIE = " +
                          Lit(serie) + "\r\n");
            trLeitura.Rollback();
            trLeitura.Inicia();
            q.Executa(trLeitura);
            q.Busca();
            q.Fecha();
            trLeitura.Rollback();
            // Fecha and Rollback don't touch the output area, so the fetched row can still be read
            // here.
            marca_ = q.Texto(0);
            modelo_ = q.Texto(1);
        }
        // The first word of brand and model: "ABC SUL" and "X10 PLUS" give "ABC X10". A single
        // word is kept whole, since find returns npos and substr then takes everything. The result
        // is cut to 20 bytes.
        std::string usuario =
            marca_.substr(0, marca_.find(' ')) + " " + modelo_.substr(0, modelo_.find(' '));
        usuario = usuario.substr(0, 20);
        const std::string chamadas[] = {
            "EXECUTE PROCEDURE INICIA_VARIAVEL_BANCO('USUARIO'," + Lit(usuario) + ")\r\n",
            "EXECUTE PROCEDURE INICIA_VARIAVEL_BANCO('ESTACAO'," + Lit(estacao_) + ")\r\n",
            "EXECUTE PROCEDURE INICIA_APLICACAO('Replicorda 1.0')\r\n"};
        // trIni has been open since before the printer lookup and serves the first call. Each call
        // ends in its own commit, so the later ones start a new transaction.
        bool primeira = true;
        for (const auto& chamada : chamadas) {
            if (!primeira)
                trIni.Inicia();
            primeira = false;
            Stmt c;
            c.Prepara(srv, trIni, chamada);
            c.Executa(trIni);
            c.Drop();
            trIni.Commit();
        }

        // Parameter refresh and count.
        bool existem = false;
        trLeitura.Inicia();
        // Decides the operation of the entry queued below: "M" when PARAMETROS has rows, "I" when
        // it is empty.
        Consulta(srv, trLeitura, "SELECT COUNT(*) FROM PARAMETROS\r\n",
                 [&](Stmt& q) { existem = std::stol(q.Texto(0)) > 0; });
        trLeitura.Rollback();
        trSrv.Inicia();
        {
            Stmt c;
            c.Prepara(srv, trSrv,
                      "insert into \"EXPORTAPAF\"(\"EXP_CODIGO\", \"EXP_FILIAL\",\"EXP_CAIXA\", "
                      "\"EXP_TABELA\", \"EXP_OPERACAO\", \"EXP_CONTEUDO\")\r\nvalues(GEN_ID(GEN_"
                      "EXPORTAPAF,1)," +
                          std::to_string(filial) + "," + std::to_string(caixa) + ",'PARAMETROS','" +
                          (existem ? "M" : "I") + "','WHERE 1 = 1')\r\n");
            c.Executa(trSrv);
            c.Drop();
        }
        // Commits the new entry so that trLeitura, which reads committed data, sees it in the
        // count and in the queue. trSrv stays open for Lote, which ends it.
        trSrv.Retem();
        long pendentes = 0;
        {
            Stmt q;
            trLeitura.Inicia();
            q.Prepara(srv, trLeitura,
                      "SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = " + std::to_string(caixa) +
                          " AND EXP_FILIAL = " + std::to_string(filial) + "\r\n");
            trLeitura.Rollback();
            trLeitura.Inicia();
            q.Executa(trLeitura);
            q.Busca();
            pendentes = std::stol(q.Texto(0));
            q.Fecha();
            trLeitura.Rollback();
        }
        if (pendentes > 0)
            Lote(srv, trSrv, trLeitura, pdv, trPdv, caixa, filial);
        // Lote has ended the transactions of both attachments by now. Detaching explicitly brings
        // out an error that the destructors would drop.
        srv.Desconecta();
        pdv.Desconecta();
    }

    // Entries whose queue row was deleted; main prints it once the cycle has finished.
    long aplicadas = 0;

private:
    static std::string SenhaDoCofre(const std::string& endereco, const std::string& senhaCofre) {
        // The vault's scrambling is the service's business: the benchmark stores the plain
        // password in the vault's row and reads it the same way, one query.
        Banco cofre(endereco, "SYSDBA", senhaCofre);
        Tr t(cofre, {});
        t.Inicia();
        std::string guardada;
        // The first non-empty row wins.
        Consulta(cofre, t, "SELECT SENHA FROM SENHAS\r\n", [&](Stmt& q) {
            if (guardada.empty())
                guardada = q.Texto(0);
        });
        t.Commit();
        cofre.Desconecta();
        // The override is looked up after the query has run, so the vault's round trips are the
        // same with or without it.
        const char* real = std::getenv("REPLICORDA_PISO_SENHA_SERVIDOR");
        return real ? real : guardada;
    }

    // Applies the queue in order. trLeitura holds the cursor, trPdv the changes and trSrv the
    // queue deletions, so commits on the last two don't disturb the reading. The PDV is committed
    // before the server: if the run stops in between, the entry is still queued and is applied
    // again rather than lost.
    void Lote(Banco& srv, Tr& trSrv, Tr& trLeitura, Banco& pdv, Tr& trPdv, int caixa, int filial) {
        Stmt fila;
        trLeitura.Inicia();
        fila.Prepara(srv, trLeitura,
                     "SELECT EXP_CODIGO,EXP_FILIAL, EXP_CAIXA, EXP_TABELA, EXP_OPERACAO, "
                     "EXP_CONTEUDO FROM EXPORTAPAF\r\nWHERE EXP_CAIXA = ?\r\nAND EXP_FILIAL = "
                     "?\r\nORDER BY EXP_DATA, EXP_HORA, EXP_CODIGO\r\n");
        trLeitura.Rollback();
        trLeitura.Inicia();
        // Same order as the two markers in the query, register then branch. Executa reads the
        // values through pointers, so the array has to live until then.
        ISC_INT64 parametros[2] = {caixa, filial};
        for (int i = 0; i < 2; ++i) {
            XSQLVAR& v = fila.entrada[i];
            v.sqltype = SQL_INT64 | 1;
            v.sqlscale = 0;
            v.sqllen = 8;
            v.sqldata = reinterpret_cast<char*>(&parametros[i]);
            *v.sqlind = 0;
        }
        fila.Executa(trLeitura);

        // Kept across entries, so each use drops the previous statement before preparing the next.
        Stmt consulta, sql1, sqlServidor;
        bool produtos = false;
        int contagem = 0;
        for (bool temLinha = fila.Busca(); temLinha;) {
            // Copied out because the next Busca overwrites the row's buffers.
            const std::string codigo = fila.Texto(0), fil = fila.Texto(1), cx = fila.Texto(2),
                              tabela = fila.Texto(3), operacao = fila.Texto(4),
                              clausula = fila.Texto(5);
            // A failing entry fails alone and stays in the queue, as in the service.
            bool ok = false;
            try {
                // "D" deletes; any other operation copies the row's current state from the server.
                ok = operacao == "D" ? Apaga(pdv, trPdv, sql1, tabela, clausula)
                                     : Atualiza(srv, trSrv, pdv, trPdv, consulta, sql1, tabela,
                                                clausula, filial);
            } catch (const std::exception&) {
                ok = false;
            }
            if (ok) {
                // The deletion stands outside the try: if it fails, the batch ends with the
                // exception and the uncommitted PDV changes are rolled back, so both sides still
                // agree.
                sqlServidor.Fecha();
                sqlServidor.Drop();
                sqlServidor.Prepara(srv, trSrv,
                                    "DELETE FROM EXPORTAPAF\r\nWHERE EXP_CODIGO = " + codigo +
                                        "\r\nAND EXP_FILIAL = " + fil +
                                        "\r\nAND EXP_CAIXA = " + cx + "\r\n");
                sqlServidor.Executa(trSrv);
                ++aplicadas;
                if (tabela == "PRODUTOS")
                    produtos = true;
            }
            temLinha = fila.Busca();
            // Counts failing entries too. With 250 entries the commits come after the 100th and
            // the 200th, and the last 50 are left to the code after the loop.
            if (++contagem == 100) {
                // One stamp per batch that touched PRODUTOS, however many of its rows changed.
                if (produtos)
                    Carimba(pdv, trPdv, sql1);
                produtos = false;
                trPdv.Commit();
                trPdv.Inicia();
                trSrv.Retem();
                contagem = 0;
            }
        }
        if (produtos)
            Carimba(pdv, trPdv, sql1);
        // A transaction is open here even when the last batch was full, because the loop starts a
        // new one after each commit.
        trPdv.Commit();
        consulta.Fecha();
        consulta.Drop();
        trSrv.Commit();
        fila.Fecha();
        trLeitura.Rollback();
    }

    // The table and the clause are pasted into the statement, so both are checked first; a refusal
    // returns false and leaves the entry queued. Success does not depend on a row being found:
    // deleting one already absent counts as applied.
    bool Apaga(Banco& pdv, Tr& trPdv, Stmt& sql1, const std::string& tabela,
               const std::string& clausula) {
        if (!replicorda::EhIdentificador(tabela) || replicorda::EhTabelaDoSistema(tabela) ||
            !replicorda::TemCondicao(clausula))
            return false;
        sql1.Drop();
        sql1.Prepara(pdv, trPdv, "DELETE FROM " + tabela + "\r\n" + clausula + "\r\n");
        sql1.Executa(trPdv);
        return true;
    }

    // Copies one server row to the PDV: the source query's output buffers become the upsert's
    // parameters, matched by column name. It uses the first row the query returns. False or an
    // exception keeps the entry in the queue.
    bool Atualiza(Banco& srv, Tr& trSrv, Banco& pdv, Tr& trPdv, Stmt& consulta, Stmt& sql1,
                  const std::string& tabela, const std::string& clausula, int filial) {
        consulta.Fecha();
        consulta.Drop();
        // The service's own texts; an entry it would refuse stays in the queue.
        std::string select;
        const auto* fonte = replicorda::FonteDaTabela(tabela);
        if (!fonte)
            return false;
        try {
            select = replicorda::TextoConsultaFonte(*fonte, clausula, filial);
        } catch (const std::invalid_argument&) {
            return false;
        }
        sql1.Fecha();
        sql1.Drop();
        // Has to run before the loop below, which relies on nomes_. It just returns the text, so
        // sql1 is still free for Apaga.
        const std::string upsert = Upsert(pdv, trPdv, tabela);
        consulta.Prepara(srv, trSrv, select);
        consulta.Executa(trSrv);
        // The row no longer exists on the server, so whatever the PDV holds for that clause is
        // deleted.
        if (!consulta.Busca())
            return Apaga(pdv, trPdv, sql1, tabela, clausula);
        sql1.Prepara(pdv, trPdv, upsert);
        // Sized once for all the parameters: sqldata will point into it until Executa, so it must
        // not grow.
        std::vector<ISC_QUAD> blobs(static_cast<std::size_t>(sql1.entrada.A()->sqld));
        for (int i = 0; i < sql1.entrada.A()->sqld; ++i) {
            const std::string& nome = nomes_[static_cast<std::size_t>(i)];
            // The source query may list columns in another order, so the position is looked up by
            // name; the first match wins.
            int coluna = -1;
            for (int j = 0; j < consulta.saida.A()->sqld && coluna < 0; ++j)
                if (replicorda::texto::MesmoNomeAscii(
                        std::string_view(
                            consulta.saida[j].aliasname,
                            static_cast<std::size_t>(consulta.saida[j].aliasname_length)),
                        nome))
                    coluna = j;
            if (coluna < 0)
                throw std::runtime_error("Field '" + nome + "' not found");
            XSQLVAR& de = consulta.saida[coluna];
            XSQLVAR& para = sql1.entrada[i];
            // The parameter borrows the source column's type, buffer and NULL indicator, and the
            // PDV converts where its column differs. This holds as long as consulta neither
            // fetches nor is dropped before Executa.
            para.sqltype = de.sqltype;
            para.sqlscale = de.sqlscale;
            para.sqlsubtype = de.sqlsubtype;
            para.sqllen = de.sqllen;
            para.sqldata = de.sqldata;
            para.sqlind = de.sqlind;
            // A non-null blob can't be passed on as it is: its id belongs to the server, so the
            // parameter is pointed at the id of the PDV copy.
            if ((de.sqltype & ~1) == SQL_BLOB && *de.sqlind != -1) {
                ISC_QUAD origem;
                std::memcpy(&origem, de.sqldata, sizeof origem);
                CopiaBlob(srv, trSrv, pdv, trPdv, origem, blobs[static_cast<std::size_t>(i)]);
                para.sqldata = reinterpret_cast<char*>(&blobs[static_cast<std::size_t>(i)]);
            }
        }
        sql1.Executa(trPdv);
        return true;
    }

    // The upsert over the PDV table's columns, found as the service finds them: the table's
    // columns, then its computed columns from the system tables.
    std::string Upsert(Banco& pdv, Tr& trPdv, const std::string& tabela) {
        Stmt d;
        // The condition is never true: the query serves for its column descriptions, which give
        // the names in table order.
        d.Prepara(pdv, trPdv, "SELECT * FROM " + tabela + "\r\nWHERE 1 = 2\r\n");
        d.Executa(trPdv);
        d.Busca();
        std::vector<std::string> computadas;
        {
            Stmt c;
            c.Prepara(pdv, trPdv,
                      "SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF\r\n"
                      "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\r\n"
                      "WHERE RF.RDB$RELATION_NAME = ? AND F.RDB$COMPUTED_BLR IS NOT NULL\r\n");
            c.TextoParametro(0, tabela);
            c.Executa(trPdv);
            while (c.Busca())
                computadas.push_back(c.Texto(0));
            c.Fecha();
            c.Drop();
        }
        std::string colunas = "UPDATE OR INSERT INTO " + tabela + "(", valores = ") VALUES (";
        nomes_.clear();
        for (int i = 0; i < d.saida.A()->sqld; ++i) {
            std::string nome(d.saida[i].aliasname,
                             static_cast<std::size_t>(d.saida[i].aliasname_length));
            bool computada = false;
            for (const auto& c : computadas)
                computada = computada || c == nome;
            // Firebird rejects writes to computed columns. Skipped names stay out of nomes_ too,
            // so parameter i of the upsert is nomes_[i].
            if (computada || replicorda::NuncaEscrita(nome))
                continue;
            colunas += nome + ",";
            valores += ":" + nome + ",";
            nomes_.push_back(nome);
        }
        d.Fecha();
        d.Drop();
        colunas.pop_back();
        valores.pop_back();
        // The server sees "?" markers; the names stay on this side.
        std::string texto = colunas + ") VALUES (";
        // With columns A, B and C the text ends as UPDATE OR INSERT INTO T(A,B,C) VALUES (?,?,?).
        // Without a MATCHING clause Firebird finds the row by the primary key, so the table needs
        // one.
        for (std::size_t i = 0; i < nomes_.size(); ++i)
            texto += i ? ",?" : "?";
        return texto + ")\r\n";
    }

    // Stores the products hash in the station's row. Retem also commits the entries applied so far
    // in trPdv and leaves it open for the caller's own commit.
    void Carimba(Banco& pdv, Tr& trPdv, Stmt& sql1) {
        std::string hash;
        Consulta(pdv, trPdv, "SELECT RESULTADO FROM CHECAHASHPRODUTOS\r\n", [&](Stmt& q) {
            if (hash.empty())
                hash = q.Texto(0);
        });
        sql1.Drop();
        sql1.Prepara(pdv, trPdv,
                     "UPDATE PARAMETROSECF SET MD5_PRODUTOS = " + Lit(hash) +
                         "\r\nWHERE ECF_ESTACAO = " + Lit(estacao_) + "\r\n");
        sql1.Executa(trPdv);
        trPdv.Retem();
    }

    std::string estacao_, senhaPadrao_, senhaServidor_, enderecoPdv_, enderecoServidor_;
    std::string marca_, modelo_;
    std::vector<std::string> nomes_;
};

} // namespace

// Standard output carries just the number of applied entries, and messages go to the error stream.
// The exit code is 0 for a finished cycle, 1 for a failure and 2 for wrong arguments.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "Usage: replicorda_piso HOST PORT SERVER_DB PDV_DB STATION\n";
        return 2;
    }
    try {
        Ciclo ciclo(argv[1], argv[2], argv[3], argv[4], argv[5]);
        ciclo.Executa();
        std::cout << ciclo.aplicadas << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "replicorda_piso: " << e.what() << std::endl;
        return 1;
    }
}
