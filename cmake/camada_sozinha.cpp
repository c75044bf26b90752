// An empty program: linked with every object of one layer and only the layers below it, it
// fails to link when a file of that layer reaches a layer above.
int main() {
    return 0;
}
