#pragma once
// Shared by the fault tests: a station folder with a copy of an executable and the activity
// log on, queue entries for register 3 of branch 1, and files made immutable (root ignores
// permissions, not the immutable attribute).

#include "ServicoTeste.h"
#include "db/TextoSql.h"

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace replicorda::teste {

// A file or folder that nobody, root included, may change while this object lives (or,
// with FS_APPEND_FL, a folder whose entries can be added but never removed or renamed).
class Imutavel {
public:
    explicit Imutavel(std::filesystem::path caminho, int marca = FS_IMMUTABLE_FL)
        : caminho_(std::move(caminho)), marca_(marca) {
        ativo_ = Marca(true);
    }
    ~Imutavel() {
        if (ativo_)
            Marca(false);
    }
    Imutavel(const Imutavel&) = delete;
    Imutavel& operator=(const Imutavel&) = delete;
    // False where the file system or the process cannot set the attribute.
    bool Ativo() const { return ativo_; }

private:
    bool Marca(bool imutavel) {
        int fd = ::open(caminho_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        int marcas = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &marcas) == 0;
        if (ok) {
            marcas = imutavel ? marcas | marca_ : marcas & ~marca_;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &marcas) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path caminho_;
    int marca_;
    bool ativo_ = false;
};

struct Entrada {
    std::string tabela, operacao, clausula;
};

class FalhasTeste : public ServicoTeste {
protected:
    FalhasTeste() {
        std::filesystem::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=1\r\n");
        servico->LogAtividades = false; // as when the service object is created
    }

    // Queued in this order, for register 3 of branch 1.
    void Enfileira(const std::vector<Entrada>& entradas) {
        std::string sql = "EXECUTE BLOCK AS BEGIN\n";
        for (const auto& e : entradas)
            sql += "INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
                   "EXP_OPERACAO, EXP_CONTEUDO, EXP_DATA, EXP_HORA) VALUES (GEN_ID("
                   "GEN_EXPORTAPAF, 1), 1, 3, " +
                   db::LiteralSql(e.tabela) + ", " + db::LiteralSql(e.operacao) + ", " +
                   db::LiteralSql(e.clausula) + ", '2026-01-01', '08:00:00');\n";
        ExecutaNoServidor(sql + "END");
    }

    // The queue's clauses in order, joined by "|".
    std::string Fila() {
        return ConsultaServidor("SELECT COALESCE(LIST(EXP_CONTEUDO, '|'), '') FROM (SELECT * "
                                "FROM EXPORTAPAF ORDER BY EXP_CODIGO)");
    }

    // The refresh entry leaves the queue as soon as it is queued.
    void SemRefresco() {
        ExecutaNoServidor("CREATE TRIGGER SEM_REFRESCO FOR EXPORTAPAF AFTER INSERT AS BEGIN "
                          "IF (NEW.EXP_TABELA = 'PARAMETROS') THEN DELETE FROM EXPORTAPAF "
                          "WHERE EXP_CODIGO = NEW.EXP_CODIGO; END");
    }

    // The failure that ends the run ("" when it ended normally).
    std::string FalhaDe(void (TTavReplicorda::*execucao)()) {
        try {
            (servico.get()->*execucao)();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace replicorda::teste
