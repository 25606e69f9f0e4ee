#pragma once
// The business library's norm-item conversions: the text form of a norm code,
// the parser of a conversion text and the conversion manager that records a
// norm item's conversions.
//
// The stand-ins apply nothing to prices (the project holds none here); each
// call sends one trace line, so callers and tests see what ran in which order.

#include <cstdint>
#include <memory>
#include <string>

#include "KiroIntf.h"

// The separator line the host writes between a norm item's conversions; a
// conversion row holding it is no conversion.
extern const char* const sConvInfoLine;

// The text with full-width letters, digits and signs (and the ideographic
// blank) turned into their plain forms: "Ａ１－２" gives "A1-2".
std::string GetEnglishString(const std::string& text);

// One conversion of a norm item, parsed from its text.
class TLumo4ConvInfoParser {
public:
    // A parser for a conversion text; none for a text without a conversion
    // (empty or blank).
    static std::unique_ptr<TLumo4ConvInfoParser> Parse(const std::string& convString);
    const std::string& Text() const { return text_; }
    // Applies the conversion to the norm item. Traced
    // "ConvInfoParser.Apply <table> <ID> <text>".
    void Apply(IKiroRecord* normRec, IUnknown* normDBs) const;

private:
    explicit TLumo4ConvInfoParser(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The host's norm conversion manager.
class ConvManager {
public:
    // Records a conversion of the norm item: a row of the conversion table
    // of its group ("FBFX:ConvInfo" for "FBFX:NormItem") with the item's id
    // and the text; nothing when the project has no such table. Traced
    // "AddCustomConv <table> <ID> <reason> <text>".
    static void AddCustomConv(IKiroRecord* normRec, std::int64_t reason, const std::string& convString,
                              const std::string& remark, const std::string& extra);
};
