// Must never compile: a file outside the database layer that includes the Firebird C API.
// guarda_api_firebird_test builds it and expects the guard's message.

#include <ibase.h>

int main() {
    return 0;
}
