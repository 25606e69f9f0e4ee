/*
 * Converts between integer lists and separated text. Parsing drops pieces that are not whole
 * numbers instead of failing, so positions can shift: "1,x,3" gives 1 and 3.
 */
#include "VelaIntArrays.h"

#include <charconv>

#include "VelaText.h"

std::string IntArrayToStr(const std::vector<std::int64_t>& values, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += separator;
        text += std::to_string(values[i]);
    }
    return text;
}

namespace {

bool ParseElement(std::string_view item, std::int64_t& value) {
    item = TrimmedView(item);
    // from_chars takes a minus sign but no plus, so one leading plus is removed first.
    if (!item.empty() && item.front() == '+') item.remove_prefix(1);
    if (item.empty()) return false;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // Rejects trailing characters, as in "12a", and values outside the 64-bit range.
    return error == std::errc() && end == item.data() + item.size();
}

}  // namespace

std::vector<std::int64_t> StrToIntArray(std::string_view text, std::string_view separator) {
    std::vector<std::int64_t> values;
    // An empty separator would match at start every time, and the loop would never advance.
    if (separator.empty()) separator = ",";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::int64_t value = 0;
        if (ParseElement(text.substr(start, end - start), value)) values.push_back(value);
        start = end + separator.size();
    }
    return values;
}
