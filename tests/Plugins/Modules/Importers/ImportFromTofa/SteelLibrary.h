#pragma once
// The sample norm library without its steel-adjustment item: norm items are
// still entered from it, but the steel step cannot take its item, which is
// how the tests make that step fail inside an import.

#include <filesystem>
#include <string>

#include "KiroEngine.h"
#include "Lumo4Common.h"

inline void DropSteelAdjustItem(const std::filesystem::path& library) {
    ComPtr<IKiroModel> model = KiroEngine().LoadModel(library.string());
    ComPtr<IKiroTable> items = FindTable(model.Get(), "NormItem");
    if (ComPtr<IKiroRecord> steel = items ? items->FindRecord(9001) : nullptr) steel->Delete();
    KiroEngine().SaveModel(model.Get(), library.string());
}
