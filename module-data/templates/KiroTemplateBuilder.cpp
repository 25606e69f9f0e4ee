// Builds a model file from its readable source:
//   kiro-template-builder SOURCE TARGET
#include <filesystem>
#include <iostream>

#include "KiroEngine.h"
#include "KiroSchemaText.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kiro-template-builder SOURCE TARGET\n";
        return 2;
    }
    try {
        ComPtr<IKiroModel> model = LoadKiroSchemaFile(argv[1]);
        const std::filesystem::path target(argv[2]);
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        KiroEngine().SaveModel(model.Get(), argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kiro-template-builder: " << e.what() << "\n";
        return 1;
    }
}
