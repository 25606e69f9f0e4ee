/*
 * Passes model files on to the file functions, builds new models itself, and gives record lists
 * checked access by position.
 */
#include "KiroEngine.h"

#include "KiroFile.h"
#include "KiroModel.h"

ComPtr<IKiroModel> TKiroEngine::CreateModel(bool withDefaultDatabase) {
    auto model = MakeCom<TKiroModel>();
    if (withDefaultDatabase) model->CreateDatabase("DB");
    return ComPtr<IKiroModel>(model.Get());
}

ComPtr<IKiroModel> TKiroEngine::LoadModel(const std::string& path) { return LoadKiroModelFile(path); }

void TKiroEngine::SaveModel(IKiroModel* model, const std::string& path) { SaveKiroModelFile(model, path); }

bool TKiroEngine::IsKiroFile(const std::string& path) { return IsKiroModelFile(path); }

TKiroEngine& KiroEngine() {
    // Built on the first call and shared by every later caller.
    static TKiroEngine engine;
    return engine;
}

ComPtr<IKiroRecord> TKiroRecordList::Items(int index) const {
    // The test runs on the signed index, since the cast below would turn -1 into a huge position.
    if (index < 0 || index >= Count()) throw EKiroError("Record list index " + std::to_string(index) + " is out of range");
    return records_[static_cast<std::size_t>(index)];
}

int TKiroRecordList::IndexOf(IKiroRecord* record) const {
    // Compares object pointers, not contents; a record listed twice gives its first position.
    for (int i = 0; i < Count(); ++i)
        if (records_[static_cast<std::size_t>(i)].Get() == record) return i;
    return -1;
}
