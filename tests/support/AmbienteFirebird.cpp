/*
 * Creates one Firebird server on the first call to Servidor() and shares it until GoogleTest's
 * global teardown destroys it.
 */
#include "AmbienteFirebird.h"

#include <gtest/gtest.h>
#include <memory>

namespace replicorda::test {
namespace {

std::unique_ptr<ServidorFirebird> servidor;

class AmbienteFirebird : public ::testing::Environment {
public:
    void TearDown() override { servidor.reset(); }
};

} // namespace

ServidorFirebird& Servidor() {
    if (!servidor)
        servidor = std::make_unique<ServidorFirebird>();
    return *servidor;
}

} // namespace replicorda::test

// GoogleTest takes ownership of the registered environment, so nothing here deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new replicorda::test::AmbienteFirebird);
    return RUN_ALL_TESTS();
}
