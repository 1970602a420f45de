// A program built against the installed package only.
#include <vorlix/BaseImporter.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>

#include <cstdio>
#include <cstring>

int main() {
    Vorlix::Importer importer;
    if (importer.ReadFile("does-not-exist.obj", 0)) return 1;
    if (std::strcmp(importer.GetErrorString(), "Unable to open file \"does-not-exist.obj\".") != 0) return 2;
    std::printf("ok\n");
    return 0;
}
