// The fbclient.dll bridge of the Windows tests converts what differs between a Windows
// caller and the Linux client: struct tm, the 4-byte `long` of a transaction start (array
// and variadic forms), and the text of a login without isc_dpb_utf8_filename; it tells
// which form of the login the Windows build sent; it delivers events on a thread Wine knows,
// and nothing to a cancelled or detached registration.

#include "BancoTeste.h"
#include "ConexaoTeste.h"
#include "Espera.h"
#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <ibase.h>
#include <mutex>
#include <optional>
#include <vector>
#include <windows.h>

namespace replicorda::test {
namespace {

// The sizes the bridge pins on the Linux side, as the Windows build sees them.
static_assert(sizeof(ISC_STATUS) == 8);
static_assert(sizeof(ISC_LONG) == 4);
static_assert(sizeof(isc_db_handle) == 4 && sizeof(isc_tr_handle) == 4);
static_assert(sizeof(XSQLVAR) == 160);
static_assert(sizeof(XSQLDA) == 184);
static_assert(sizeof(ISC_QUAD) == 8);
static_assert(sizeof(std::tm) == 36);

// The bridge itself, loaded from beside this program, as the client shim loads it.
HMODULE Ponte() {
    HMODULE m = ::GetModuleHandleW(L"fbclient.dll");
    if (!m)
        m = ::LoadLibraryW(L"fbclient.dll");
    return m;
}

template <typename F> F* Entrada(const char* nome) {
    auto* p = ::GetProcAddress(Ponte(), nome);
    return reinterpret_cast<F*>(reinterpret_cast<void*>(p));
}

// 15 March 2019 in the client's day count (days since 17 November 1858).
constexpr ISC_DATE Dia = 58557;

TEST(PonteTest, DataIdaEVoltaSemEscreverAlemDaEstrutura) {
    ASSERT_NE(Ponte(), nullptr);
    struct {
        std::tm data;
        unsigned char guarda[32];
    } area;
    std::memset(&area, 0xAB, sizeof area);
    isc_decode_sql_date(&Dia, &area.data); // through the client shim, as the database layer does
    EXPECT_EQ(area.data.tm_year, 119);
    EXPECT_EQ(area.data.tm_mon, 2);
    EXPECT_EQ(area.data.tm_mday, 15);
    EXPECT_EQ(area.data.tm_wday, 5);
    EXPECT_EQ(area.data.tm_yday, 73);
    for (unsigned char byte : area.guarda)
        ASSERT_EQ(byte, 0xAB) << "written past struct tm";

    using Codifica = void(const void*, ISC_DATE*);
    auto* codifica = Entrada<Codifica>("isc_encode_sql_date");
    ASSERT_NE(codifica, nullptr);
    ISC_DATE volta = 0;
    codifica(&area.data, &volta);
    EXPECT_EQ(volta, Dia);

    using DecodificaMomento = void(const ISC_TIMESTAMP*, void*);
    using CodificaMomento = void(const void*, ISC_TIMESTAMP*);
    auto* decodificaMomento = Entrada<DecodificaMomento>("isc_decode_timestamp");
    auto* codificaMomento = Entrada<CodificaMomento>("isc_encode_timestamp");
    ASSERT_NE(decodificaMomento, nullptr);
    ASSERT_NE(codificaMomento, nullptr);
    const ISC_TIMESTAMP momento{Dia, (9 * 3600 + 5 * 60 + 7) * 10000};
    std::memset(&area, 0xAB, sizeof area);
    decodificaMomento(&momento, &area.data);
    EXPECT_EQ(area.data.tm_hour, 9);
    EXPECT_EQ(area.data.tm_min, 5);
    EXPECT_EQ(area.data.tm_sec, 7);
    for (unsigned char byte : area.guarda)
        ASSERT_EQ(byte, 0xAB) << "written past struct tm";
    ISC_TIMESTAMP devolvido{};
    codificaMomento(&area.data, &devolvido);
    EXPECT_EQ(devolvido.timestamp_date, momento.timestamp_date);
    EXPECT_EQ(devolvido.timestamp_time, momento.timestamp_time);
}

class PonteBancoTest : public BancoTeste {};

// A database whose path has accented letters, and a login whose password has, given as a
// Windows program gives them (the ANSI code page, no isc_dpb_utf8_filename).
TEST_F(PonteBancoTest, CaminhoESenhaEmWindows1252ChegamCertos) {
    const std::string senha = "Pão-ç€1";
    servidor.ExecutaScript(arquivo,
                           "CREATE OR ALTER USER CAIXA PASSWORD " + db::LiteralSql(senha) +
                               ";\nGRANT ALL ON LINHAS TO USER CAIXA;",
                           "SYSDBA");
    auto acentuado =
        servidor.CriaBanco(servidor.PastaDados() / "Março ção.fdb", Fixture("camada.sql"));
    struct Caso {
        std::filesystem::path banco;
        std::string usuario, senha;
    };
    for (const auto& [banco, usuario, senhaCaso] :
         {Caso{acentuado, "ZAVRE", servidor.Senha("ZAVRE")}, Caso{arquivo, "CAIXA", senha}}) {
        db::Conexao conexao;
        db::Transacao transacao(conexao, {.isolamento = db::Isolamento::LeituraConfirmada});
        conexao.DefineTransacaoPadrao(transacao);
        conexao.DefineTexto(servidor.Endereco(banco.string()));
        conexao.DefineOpcoes(
            {.usuario = usuario, .senha = senhaCaso, .conjuntoCaracteres = "WIN1252"});
        try {
            conexao.Abre();
        } catch (const std::exception& e) {
            ADD_FAILURE() << banco.string() << " as " << usuario << ": " << e.what();
            continue;
        }
        conexao.Fecha();
    }
}

// What the bridge received in the last attachment: the connection string and the DPB as
// the Windows build sent them.
std::string UltimoRecebido(const char* entrada) {
    using Le = int(char*, int);
    auto* le = Entrada<Le>(entrada);
    if (!le)
        return "<no " + std::string(entrada) + ">";
    std::string r(static_cast<std::size_t>(le(nullptr, 0)), '\0');
    le(r.data(), static_cast<int>(r.size()));
    return r;
}

// The value of one DPB item, or nothing.
std::optional<std::string> ItemDpb(const std::string& dpb, char tag) {
    for (std::size_t i = 1; i + 2 <= dpb.size();) {
        const auto n = static_cast<unsigned char>(dpb[i + 1]);
        if (dpb[i] == tag)
            return dpb.substr(i + 2, n);
        i += 2 + n;
    }
    return std::nullopt;
}

// The Windows build sends the connection string and the login in the ANSI code page,
// without isc_dpb_utf8_filename, as every client reads them; only when a text holds a
// character outside the code page, everything goes as UTF-8 with the option.
TEST_F(PonteBancoTest, FormaDoCaminhoEDoLoginEnviada) {
    const std::string senhaAnsi = "Pão-ç€1";
    servidor.ExecutaScript(arquivo,
                           "CREATE OR ALTER USER CAIXA PASSWORD " + db::LiteralSql(senhaAnsi) + ";",
                           "SYSDBA");
    auto acentuado =
        servidor.CriaBanco(servidor.PastaDados() / "Março ção.fdb", Fixture("camada.sql"));
    // A path with a letter outside Windows-1252 ("ő"): a copy of a closed database.
    const auto foraDaPagina = servidor.PastaDados() / std::filesystem::path(L"Cópia \u0151.fdb");
    std::filesystem::copy_file(acentuado, foraDaPagina);
    struct Caso {
        const char* nome;
        std::string endereco, usuario, senha;
        bool utf8;
    };
    const Caso casos[] = {
        {"ascii", endereco, "ZAVRE", servidor.Senha("ZAVRE"), false},
        {"caminhoAcentuado", servidor.Endereco(acentuado.string()), "ZAVRE",
         servidor.Senha("ZAVRE"), false},
        {"senhaAcentuada", endereco, "CAIXA", senhaAnsi, false},
        {"caminhoForaDaPagina", servidor.Endereco(foraDaPagina.string()), "CAIXA", senhaAnsi, true},
    };
    for (const auto& caso : casos) {
        db::Conexao conexao;
        db::Transacao transacao(conexao, {.isolamento = db::Isolamento::LeituraConfirmada});
        conexao.DefineTransacaoPadrao(transacao);
        conexao.DefineTexto(caso.endereco);
        conexao.DefineOpcoes(
            {.usuario = caso.usuario, .senha = caso.senha, .conjuntoCaracteres = "WIN1252"});
        try {
            conexao.Abre();
            conexao.Fecha();
        } catch (const std::exception& e) {
            ADD_FAILURE() << caso.nome << ": " << e.what();
        }
        const auto caminho = UltimoRecebido("ponte_ultimo_caminho");
        const auto dpb = UltimoRecebido("ponte_ultimo_dpb");
        const auto forma = [&](const std::string& texto) {
            return caso.utf8 ? texto : platform::ParaAnsi(texto);
        };
        EXPECT_EQ(ItemDpb(dpb, isc_dpb_utf8_filename).has_value(), caso.utf8) << caso.nome;
        EXPECT_EQ(caminho, forma(caso.endereco)) << caso.nome;
        EXPECT_EQ(ItemDpb(dpb, isc_dpb_user_name), forma(caso.usuario)) << caso.nome;
        EXPECT_EQ(ItemDpb(dpb, isc_dpb_password), forma(caso.senha)) << caso.nome;
    }
}

// isc_start_transaction's variable arguments, read the Windows way: each database's TPB,
// its length a Windows `long`, reaches the client intact.
TEST_F(PonteBancoTest, InicioVariadicoSobreDoisBancos) {
    auto outro = servidor.CriaBanco(servidor.PastaDados() / "outro.fdb", Fixture("camada.sql"));
    ISC_STATUS status[20] = {};
    isc_db_handle bancos[2] = {0, 0};
    const std::string dpb = std::string(1, isc_dpb_version1) + char(isc_dpb_user_name) + '\5' +
                            "ZAVRE" + char(isc_dpb_password) +
                            char(servidor.Senha("ZAVRE").size()) + servidor.Senha("ZAVRE");
    const std::string enderecos[2] = {endereco, servidor.Endereco(outro.string())};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(isc_attach_database(status, 0, enderecos[i].c_str(), &bancos[i],
                                      static_cast<short>(dpb.size()), dpb.data()),
                  0)
            << db::TextoDoStatus(status);

    using Inicia = ISC_STATUS(ISC_STATUS*, isc_tr_handle*, short, ...);
    auto* inicia = Entrada<Inicia>("isc_start_transaction");
    ASSERT_NE(inicia, nullptr);
    const char escrita[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                            isc_tpb_rec_version, isc_tpb_nowait};
    const char leitura[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                            isc_tpb_rec_version, isc_tpb_nowait};
    isc_tr_handle transacao = 0;
    ASSERT_EQ(inicia(status, &transacao, 2, &bancos[0], static_cast<long>(sizeof escrita), escrita,
                     &bancos[1], static_cast<long>(sizeof leitura), leitura),
              0)
        << db::TextoDoStatus(status);

    auto executa = [&](isc_db_handle& banco) {
        isc_stmt_handle comando = 0;
        const char* sql = "INSERT INTO LINHAS (ID, NOME) VALUES (77, 'ponte')";
        bool ok = !isc_dsql_allocate_statement(status, &banco, &comando) &&
                  !isc_dsql_prepare(status, &transacao, &comando, 0, sql, 3, nullptr) &&
                  !isc_dsql_execute(status, &transacao, &comando, 3, nullptr);
        std::string texto = ok ? "" : db::TextoDoStatus(status);
        ISC_STATUS livre[20] = {};
        if (comando)
            isc_dsql_free_statement(livre, &comando, DSQL_drop);
        return texto;
    };
    EXPECT_EQ(executa(bancos[0]), "");
    // The second database's TPB made its part read-only.
    EXPECT_NE(executa(bancos[1]).find("read-only transaction"), std::string::npos);
    ASSERT_EQ(isc_commit_transaction(status, &transacao), 0) << db::TextoDoStatus(status);
    for (auto& banco : bancos)
        isc_detach_database(status, &banco);
    EXPECT_EQ(LinhasDe(servidor, arquivo, "SELECT NOME FROM LINHAS WHERE ID = 77"),
              std::vector<std::string>{"ponte"});
}

// One event registration made through the client shim, as the database layer makes it.
struct Ouvinte {
    explicit Ouvinte(const std::string& nome) {
        pedido = {1, static_cast<ISC_UCHAR>(nome.size())};
        pedido.insert(pedido.end(), nome.begin(), nome.end());
        pedido.insert(pedido.end(), 4, 0);
        entregue = pedido;
    }

    // The bridge calls this on its delivery thread.
    static void Retorno(void* argumento, ISC_USHORT tamanho, const ISC_UCHAR* dados) {
        auto* o = static_cast<Ouvinte*>(argumento);
        // Win32 calls, which crash on a thread Wine does not know.
        o->fio = ::GetCurrentThreadId();
        ::SetLastError(ERROR_SUCCESS);
        if (o->cancelada)
            ++o->foraDeHora;
        {
            std::lock_guard trava(o->mutex);
            if (dados)
                std::memcpy(o->entregue.data(), dados,
                            std::min<std::size_t>(tamanho, o->entregue.size()));
        }
        if (tamanho > 0 && dados)
            ++o->comContagens;
        ++o->entregas;
    }

    ISC_STATUS Registra(ISC_STATUS* status, isc_db_handle& banco) {
        return isc_que_events(status, &banco, &id, static_cast<short>(pedido.size()), pedido.data(),
                              &Ouvinte::Retorno, this);
    }

    // The posts since the counts last heard.
    ISC_ULONG Novas() {
        std::lock_guard trava(mutex);
        ISC_ULONG contagem[1] = {0};
        isc_event_counts(contagem, static_cast<short>(pedido.size()), pedido.data(),
                         entregue.data());
        return contagem[0];
    }

    std::vector<ISC_UCHAR> pedido, entregue;
    std::mutex mutex;
    ISC_LONG id = 0;
    // Every delivery; those with counts (the client ends a cancelled registration with an
    // empty one, before the cancel returns).
    std::atomic<int> entregas{0}, comContagens{0};
    std::atomic<DWORD> fio{0};
    // Set once the cancel or the detach has returned: no delivery may come after it.
    std::atomic<bool> cancelada{false};
    std::atomic<int> foraDeHora{0};
};

// An event posted by a committed transaction reaches the Windows callback on a thread Wine
// created (not this one); a cancelled registration hears nothing more, also when the
// client was delivering to it at that moment, and neither does one whose database was
// detached.
TEST_F(PonteBancoTest, EventosNumFioDoWineEAteOCancelamento) {
    using namespace std::chrono_literals;
    ISC_STATUS status[20] = {};
    const std::string dpb = std::string(1, isc_dpb_version1) + char(isc_dpb_user_name) + '\5' +
                            "ZAVRE" + char(isc_dpb_password) +
                            char(servidor.Senha("ZAVRE").size()) + servidor.Senha("ZAVRE");
    auto anexa = [&] {
        isc_db_handle banco = 0;
        EXPECT_EQ(isc_attach_database(status, 0, endereco.c_str(), &banco,
                                      static_cast<short>(dpb.size()), dpb.data()),
                  0)
            << db::TextoDoStatus(status);
        return banco;
    };
    auto posta = [&](const std::string& corpo) {
        ExecutaEm(servidor, arquivo, "EXECUTE BLOCK AS BEGIN " + corpo + " END");
    };
    isc_db_handle banco = anexa();
    ASSERT_NE(banco, 0u);

    // The first delivery, at once, carries the server's counts so far.
    Ouvinte a("PONTE_A");
    ASSERT_EQ(a.Registra(status, banco), 0) << db::TextoDoStatus(status);
    ASSERT_TRUE(EsperaAte([&] { return a.entregas == 1; }, 20s, 10ms));
    EXPECT_NE(a.fio.load(), 0u);
    EXPECT_NE(a.fio.load(), ::GetCurrentThreadId());
    a.Novas();
    ASSERT_EQ(a.Registra(status, banco), 0) << db::TextoDoStatus(status);
    posta("POST_EVENT 'PONTE_A';");
    ASSERT_TRUE(EsperaAte([&] { return a.entregas == 2; }, 20s, 10ms));
    EXPECT_EQ(a.Novas(), 1u);
    EXPECT_NE(a.fio.load(), ::GetCurrentThreadId());

    // Cancelled, A hears nothing of a transaction that B, registered after it on the same
    // attachment, hears.
    ASSERT_EQ(a.Registra(status, banco), 0) << db::TextoDoStatus(status);
    ASSERT_EQ(isc_cancel_events(status, &banco, &a.id), 0) << db::TextoDoStatus(status);
    a.cancelada = true;
    Ouvinte b("PONTE_B");
    ASSERT_EQ(b.Registra(status, banco), 0) << db::TextoDoStatus(status);
    ASSERT_TRUE(EsperaAte([&] { return b.entregas == 1; }, 20s, 10ms));
    b.Novas();
    ASSERT_EQ(b.Registra(status, banco), 0) << db::TextoDoStatus(status);
    posta("POST_EVENT 'PONTE_A'; POST_EVENT 'PONTE_B';");
    ASSERT_TRUE(EsperaAte([&] { return b.entregas == 2; }, 20s, 10ms));
    EXPECT_EQ(a.comContagens, 2);
    b.Novas();
    ASSERT_EQ(b.Registra(status, banco), 0) << db::TextoDoStatus(status);

    // Registrations whose counts are behind are delivered at once: each cancelled, or its
    // database detached, while that delivery is on its way, never hears it afterwards.
    std::deque<Ouvinte> corridas;
    for (int i = 0; i < 20; ++i) {
        auto& o = corridas.emplace_back("PONTE_A");
        ASSERT_EQ(o.Registra(status, banco), 0) << db::TextoDoStatus(status);
        ASSERT_EQ(isc_cancel_events(status, &banco, &o.id), 0) << db::TextoDoStatus(status);
        o.cancelada = true;
    }
    isc_db_handle outro = anexa();
    auto& desanexada = corridas.emplace_back("PONTE_A");
    ASSERT_EQ(desanexada.Registra(status, outro), 0) << db::TextoDoStatus(status);
    ASSERT_EQ(isc_detach_database(status, &outro), 0) << db::TextoDoStatus(status);
    desanexada.cancelada = true;
    // The last of the queue: a delivery to B after all of them.
    posta("POST_EVENT 'PONTE_B';");
    ASSERT_TRUE(EsperaAte([&] { return b.entregas == 3; }, 20s, 10ms));
    for (const auto& o : corridas)
        EXPECT_EQ(o.foraDeHora, 0);
    EXPECT_EQ(a.foraDeHora, 0);
    isc_detach_database(status, &banco);
}

} // namespace
} // namespace replicorda::test
