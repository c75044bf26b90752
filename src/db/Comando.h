#pragma once
// A statement: executed, no rows read. It neither opens its connection nor starts its
// transaction: both must be ready when it runs.

#include "db/ComandoSql.h"

namespace replicorda::db {

// Statement (executed, no rows read).
class Comando : public ComandoSql {
public:
    using ComandoSql::ComandoSql;
    ~Comando() override;
    void Prepara() override;
    void Fecha() override { FechaCursor(false); }
    // Prepares when needed and executes. Requires the connection open and the transaction
    // active: it starts neither.
    void Executa();
    // Rows changed by the last execution.
    long LinhasAfetadas();
};

} // namespace replicorda::db
