#pragma once
// A result column's variable as the client filled it, turned into a value that keeps the
// column's own type and bytes.

#include "db/Valor.h"

#include <ibase.h>
#include <string>

namespace replicorda::db::detail {

struct LeituraVariavel {
    // A copy of an output variable; `conteudoBlob` is the content when it is a blob.
    static Valor DeVariavel(const XSQLVAR& variavel, std::string conteudoBlob = {});
};

} // namespace replicorda::db::detail
