#pragma once
// The truth files of the recognition fixture set (make_fixtures.py): per
// table sheet, the rule file, the mapped fields and one row per record the
// import table must hold.

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

struct TTruthRow {
    int excelRowNo = 0;
    std::string type;
    std::vector<std::string> values;  // one per field of the truth

    // The value of a field of the truth, empty when it has none.
    const std::string& Value(const std::vector<std::string>& fields, const std::string& code) const {
        static const std::string kNone;
        for (std::size_t f = 0; f < fields.size() && f < values.size(); ++f)
            if (fields[f] == code) return values[f];
        return kNone;
    }
};

struct TTruth {
    std::string file;  // the truth file, for messages
    std::string workbook;
    std::string sheet;
    std::string rules;
    std::vector<std::string> fields;
    std::vector<TTruthRow> rows;

    const std::string& Value(const TTruthRow& row, const std::string& code) const { return row.Value(fields, code); }
};

// A line's parts between tabs, with "\\", "\t" and "\n" read back.
inline std::vector<std::string> SplitTruthLine(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            parts.push_back(part);
            part.clear();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            part += n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

inline TTruth ReadTruth(const std::string& folder, const std::string& name) {
    TTruth truth;
    truth.file = name;
    std::ifstream in(folder + "/" + name);
    if (!in) throw std::runtime_error("cannot read " + folder + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts = SplitTruthLine(line);
        const std::string key = parts.front();
        parts.erase(parts.begin());
        if (key == "workbook") truth.workbook = parts.at(0);
        if (key == "sheet") truth.sheet = parts.at(0);
        if (key == "rules") truth.rules = parts.at(0);
        if (key == "fields") truth.fields = parts;
        if (key == "row") {
            TTruthRow row;
            row.excelRowNo = std::stoi(parts.at(0));
            row.type = parts.at(1);
            row.values.assign(parts.begin() + 2, parts.end());
            row.values.resize(truth.fields.size());
            truth.rows.push_back(row);
        }
    }
    return truth;
}

// Every truth of the set, in the order of its manifest.
inline std::vector<TTruth> ReadTruthManifest(const std::string& folder) {
    std::vector<TTruth> truths;
    std::ifstream in(folder + "/manifest.txt");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) truths.push_back(ReadTruth(folder, line));
    return truths;
}
