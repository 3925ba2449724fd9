// load_probe NAME: loads a library the ordinary way (the program's own
// folder first): the control case of the planting test.
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HMODULE module = LoadLibraryA(argv[1]);
    printf("%s\n", module ? "loaded" : "not loaded");
    return module ? 0 : 1;
}
