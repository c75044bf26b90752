#pragma once
// A file or folder that nobody, root included, may change while the object lives (root
// ignores permissions, not Linux's immutable attribute); or, with SoAcrescenta, a folder
// whose entries can be added but never removed or renamed. Where the attribute cannot be set
// (another file system, or Windows under Wine run as root, where only permissions exist),
// Ativo() says so and the test skips.

#include <filesystem>

namespace replicorda::test {

class Imutavel {
public:
    enum class Atributo { Imutavel, SoAcrescenta };

    explicit Imutavel(std::filesystem::path caminho, Atributo atributo = Atributo::Imutavel)
        : caminho_(std::move(caminho)), atributo_(atributo) {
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
    bool Marca(bool imutavel);

    std::filesystem::path caminho_;
    Atributo atributo_;
    bool ativo_ = false;
};

} // namespace replicorda::test
