// An executable that only carries a version of its own.
int main() {
    return 0;
}
