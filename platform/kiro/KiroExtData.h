#pragma once
// The extension data of a table's schema, parsed: one entry a line, written
// NAME=VALUE. Blank lines and lines starting with "#" are skipped; blanks
// around names and values do not count; names compare without case and the
// first entry of a name holds.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TKiroExtData {
public:
    TKiroExtData() = default;
    // Parses `text`; a line that is neither blank, a comment nor NAME=VALUE
    // is an EKiroError naming it.
    explicit TKiroExtData(const std::string& text);

    bool HasEntry(const std::string& name) const;
    // The value of an entry; a missing entry is an EKiroError naming it.
    std::string GetAsString(const std::string& name) const;
    // The value as an integer; a missing entry or a value that is no whole
    // number is an EKiroError naming the entry.
    std::int64_t GetAsInteger(const std::string& name) const;

private:
    const std::string* Find(const std::string& name) const;
    std::vector<std::pair<std::string, std::string>> entries_;
};
