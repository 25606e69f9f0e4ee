// Prints everything a model file or packed project holds:
//   kirodump FILE
// one line per database, table, field and record (see KiroDump.h). A file
// that cannot be read prints the error and exits 1.
#include <filesystem>
#include <iostream>

#include "KiroDump.h"
#include "Lumo4Common.h"
#include "PavoHost.h"
#include "SystemSettings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kirodump FILE\n";
        return 2;
    }
    try {
        // Packed projects are unpacked under the temporary folder, and removed again.
        SystemSettings().programFolder = std::filesystem::temp_directory_path().string() + "/";
        ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
        ComPtr<IKiroModel> model = GetLumo4KiroFile(registry.Get(), argv[1]);
        std::cout << DumpKiroModel(model.Get());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kirodump: " << e.what() << "\n";
        return 1;
    }
}
