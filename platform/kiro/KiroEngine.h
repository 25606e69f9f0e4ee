#pragma once
// The data platform's engine: new models, model files and record lists.

#include <string>
#include <vector>

#include "KiroIntf.h"

class TKiroEngine {
public:
    // A new empty model. `withDefaultDatabase` adds an empty database "DB".
    ComPtr<IKiroModel> CreateModel(bool withDefaultDatabase = false);
    // Loads a model file (a SQLite database written by SaveModel). A missing,
    // truncated or foreign file is an EKiroError naming the file.
    ComPtr<IKiroModel> LoadModel(const std::string& path);
    // Writes the model to `path` atomically: the file is written beside the
    // target and renamed over it, so a failed save leaves the old file whole.
    void SaveModel(IKiroModel* model, const std::string& path);
    // Whether `path` is a model file (by its content, not its name).
    bool IsKiroFile(const std::string& path);
};

// The process's engine.
TKiroEngine& KiroEngine();

// A list of records (for example the records one copy made from a source
// record). Holds one reference per entry.
class TKiroRecordList {
public:
    int Count() const { return static_cast<int>(records_.size()); }
    ComPtr<IKiroRecord> Items(int index) const;
    void Add(ComPtr<IKiroRecord> record) { records_.push_back(std::move(record)); }
    void Clear() { records_.clear(); }
    // The position of the record, or -1.
    int IndexOf(IKiroRecord* record) const;

private:
    std::vector<ComPtr<IKiroRecord>> records_;
};
