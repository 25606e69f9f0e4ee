/*
 * Parses the text once, in the constructor, into a list of name and value pairs that the lookups
 * then search in order. GetAsInteger converts what GetAsString returns, so a missing entry fails
 * alike in both.
 */
#include "KiroExtData.h"

#include <charconv>
#include <sstream>

#include "KiroIntf.h"

namespace {

std::string TrimBlanks(const std::string& s) {
    // std::getline cuts at the line feed only, so the carriage return of a CRLF line is trimmed
    // here.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

TKiroExtData::TKiroExtData(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string entry = TrimBlanks(line);
        if (entry.empty() || entry[0] == '#') continue;
        const std::size_t eq = entry.find('=');
        // Without a "=" the name stays empty, so such a line fails the same check as "=5".
        const std::string name = eq == std::string::npos ? std::string() : TrimBlanks(entry.substr(0, eq));
        if (name.empty()) throw EKiroError("Extension data line \"" + entry + "\" is no NAME=VALUE entry");
        // Only the first "=" splits: "A = b=c" gives "A" and "b=c".
        entries_.emplace_back(name, TrimBlanks(entry.substr(eq + 1)));
    }
}

const std::string* TKiroExtData::Find(const std::string& name) const {
    for (const auto& [n, v] : entries_)
        if (KiroSameText(n, name)) return &v;
    return nullptr;
}

bool TKiroExtData::HasEntry(const std::string& name) const { return Find(name) != nullptr; }

std::string TKiroExtData::GetAsString(const std::string& name) const {
    const std::string* v = Find(name);
    if (!v) throw EKiroError("Extension data entry \"" + name + "\" not found");
    return *v;
}

std::int64_t TKiroExtData::GetAsInteger(const std::string& name) const {
    const std::string v = GetAsString(name);
    std::int64_t value = 0;
    // Overflow sets ec, "12x" leaves end at the x, and "+5" fails because from_chars takes no plus
    // sign.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        throw EKiroError("Extension data entry \"" + name + "\" holds \"" + v + "\", which is no whole number");
    return value;
}
