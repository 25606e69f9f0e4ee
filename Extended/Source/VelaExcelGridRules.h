#pragma once
// The rules of the mapping grid. A field rule scores how well a data
// column's cells hold a field's header; a record rule decides whether a
// data row is of a record type. Every rule is reference-counted and reads
// and writes its settings as attributes of an XML element (IRuleMarshal).
//
// Lengths and scores of the field rules count bytes of the system code page
// (a Chinese character counts 2), as the rule files were written for.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "ComObject.h"
#include "VelaExcelGridIntf.h"
#include "VelaExprParser.h"
#include "VelaRegExpr.h"

// A rule file or a rule's settings that cannot be used; the message names
// what is wrong (the file, the rule class, the record-type name...).
class EMapRuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and writes a rule's settings as attributes of its element.
struct IRuleMarshal : IUnknown {
    LUMO4_INTERFACE(IRuleMarshal, IUnknown, "{3CA57215-E87C-4220-9EC0-B6D58F9DD1F3}");
    // Writes "ClassName", then the rule's own attributes.
    virtual void SaveToXML(pugi::xml_node node) = 0;
    virtual void LoadFromXML(pugi::xml_node node) = 0;

protected:
    ~IRuleMarshal() = default;
};

// The bytes a text holds, as a set. A key occurs in a text, or in the text
// stripped of its blanks, only when the text holds every byte of the key:
// most cells are told apart from a key by the set alone.
class TByteSet {
public:
    TByteSet() = default;
    explicit TByteSet(std::string_view text) {
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
        }
    }
    bool Holds(const TByteSet& other) const {
        return (bits_[0] & other.bits_[0]) == other.bits_[0] && (bits_[1] & other.bits_[1]) == other.bits_[1] &&
               (bits_[2] & other.bits_[2]) == other.bits_[2] && (bits_[3] & other.bits_[3]) == other.bits_[3];
    }
    bool Holds(unsigned char b) const { return (bits_[b >> 6] >> (b & 63)) & 1; }
    // Whether the set holds a byte of 0x80 or above (a byte of a character
    // beyond ASCII).
    bool HoldsWide() const { return (bits_[2] | bits_[3]) != 0; }
    // The bytes both sets hold.
    TByteSet operator&(const TByteSet& other) const {
        TByteSet both;
        for (int i = 0; i < 4; ++i) both.bits_[i] = bits_[i] & other.bits_[i];
        return both;
    }

private:
    std::uint64_t bits_[4] = {0, 0, 0, 0};
};

// The cells a field rule scores: a data column's texts from the first data
// row down, viewed where they are kept (they must outlive this). A column
// repeats few texts (units, blanks, the page headers), so the cells are
// numbered by distinct text once, when first asked, and every rule that
// scores the column can score each distinct text once; each distinct text
// is stripped of its blanks once, when first asked for.
class TFieldRuleCells {
public:
    TFieldRuleCells() = default;
    explicit TFieldRuleCells(std::vector<std::string_view> texts) : texts_(std::move(texts)) {}
    // Views the strings, which must outlive this.
    TFieldRuleCells(const std::vector<std::string>& texts) : texts_(texts.begin(), texts.end()) {}  // NOLINT

    std::size_t size() const { return texts_.size(); }
    bool empty() const { return texts_.empty(); }
    std::string_view operator[](std::size_t i) const { return texts_[i]; }
    // The text without every blank and full-width blank (StripBlanks).
    std::string_view Stripped(std::size_t i) const { return DistinctStripped(DistinctOf(i)); }

    // The distinct texts, numbered from 0 in the order of their first cell.
    std::size_t DistinctCount() const { return Numbered().distinct_.size(); }
    std::size_t DistinctOf(std::size_t i) const { return Numbered().distinctOf_[i]; }
    std::string_view DistinctText(std::size_t k) const { return texts_[DistinctFirstCell(k)]; }
    // The first cell that holds distinct text k.
    std::size_t DistinctFirstCell(std::size_t k) const { return Numbered().distinct_[k].FirstCell; }
    const TByteSet& DistinctBytes(std::size_t k) const { return Numbered().distinct_[k].Bytes; }
    std::string_view DistinctStripped(std::size_t k) const;
    // Whether a key can occur in the distinct text or in it stripped.
    bool MayHold(std::size_t k, const TByteSet& key) const { return DistinctBytes(k).Holds(key); }

    // The distinct texts that hold a byte of 0x80 or above, numbered apart
    // from the numbering above, from 0 in the order of their first cell: a
    // key with such a byte (every Chinese key) can occur only in these, and
    // a column of numbers and codes has none, so such keys are looked for
    // without numbering every text of the column.
    class TDistinctTexts;
    TDistinctTexts WideDistinct() const;
    // The numbering above, as the same view.
    TDistinctTexts AllDistinct() const;

    void Clear() {
        texts_.clear();
        ForgetDistinct();
    }
    void Add(std::string_view text) {
        texts_.push_back(text);
        ForgetDistinct();
    }

private:
    struct TDistinct {
        std::uint32_t FirstCell = 0;
        bool StrippedDone = false;
        TByteSet Bytes;
        int StrippedText = -1;  // its index in strippedTexts_; -1: the text itself
    };

    const TFieldRuleCells& Numbered() const {
        if (distinctOf_.size() != texts_.size()) NumberDistinct();
        return *this;
    }
    std::vector<TDistinct>& WideNumbered() const {
        if (!wideDone_) NumberWideDistinct();
        return wideDistinct_;
    }
    void NumberDistinct() const { NumberTexts(false, distinct_, &distinctOf_); }
    void NumberWideDistinct() const {
        NumberTexts(true, wideDistinct_, nullptr);
        wideDone_ = true;
    }
    // Numbers the distinct texts of every cell, or of the cells that hold a
    // byte of 0x80 or above, into distinct; distinctOf, when given, gets
    // each cell's number.
    void NumberTexts(bool wideOnly, std::vector<TDistinct>& distinct, std::vector<std::uint32_t>* distinctOf) const;
    std::string_view StrippedOf(TDistinct& distinct) const;
    void ForgetDistinct() const {
        distinctOf_.clear();
        distinct_.clear();
        wideDistinct_.clear();
        wideDone_ = false;
        strippedTexts_.clear();
    }

    std::vector<std::string_view> texts_;
    // Made on first ask: the number of each cell's text and what each
    // distinct text is.
    mutable std::vector<std::uint32_t> distinctOf_;
    mutable std::vector<TDistinct> distinct_;
    // Made on first ask of a wide distinct text.
    mutable std::vector<TDistinct> wideDistinct_;
    mutable bool wideDone_ = false;
    mutable std::deque<std::string> strippedTexts_;
};

// A numbering of a column's distinct texts, valid while no cell is added.
class TFieldRuleCells::TDistinctTexts {
public:
    std::size_t Count() const { return distinct_->size(); }
    std::size_t FirstCell(std::size_t k) const { return (*distinct_)[k].FirstCell; }
    std::string_view Text(std::size_t k) const { return cells_->texts_[FirstCell(k)]; }
    std::string_view Stripped(std::size_t k) const { return cells_->StrippedOf((*distinct_)[k]); }
    // Whether a key can occur in the text or in it stripped.
    bool MayHold(std::size_t k, const TByteSet& key) const { return (*distinct_)[k].Bytes.Holds(key); }

private:
    friend class TFieldRuleCells;
    TDistinctTexts(const TFieldRuleCells& cells, std::vector<TDistinct>& distinct) : cells_(&cells), distinct_(&distinct) {}
    const TFieldRuleCells* cells_;
    std::vector<TDistinct>* distinct_;
};

inline TFieldRuleCells::TDistinctTexts TFieldRuleCells::WideDistinct() const { return {*this, WideNumbered()}; }
inline TFieldRuleCells::TDistinctTexts TFieldRuleCells::AllDistinct() const { return {*this, Numbered().distinct_}; }

// Does a data column hold the field? Cells are the column's texts from the
// first data row down. Returns a score 0..100 and the index of the header
// cell in row (-1 with score 0 when there is none).
struct IMapFieldRule : IUnknown {
    LUMO4_INTERFACE(IMapFieldRule, IUnknown, "{26686381-693F-4A69-B96A-DF03201B9470}");
    virtual std::uint8_t Match(const TFieldRuleCells& cells, std::int32_t& row) = 0;

protected:
    ~IMapFieldRule() = default;
};

// Is the data row of the record type? Values come through rec->GetValue.
struct IMapRecordRule : IUnknown {
    LUMO4_INTERFACE(IMapRecordRule, IUnknown, "{37BEC151-7E4D-4050-82C7-3CFEC60ECA70}");
    virtual bool Match(IVEGRecord* rec, std::int64_t rowNo) = 0;

protected:
    ~IMapRecordRule() = default;
};

// The data rows that record rules are matched against one after another,
// read by column: a rule finds the column of each of its field codes once,
// before the first row, and then reads each row's values by position.
class TRecordRuleRows {
public:
    virtual ~TRecordRuleRows() = default;
    // The column of the field code, as a record's GetValue finds it; -1
    // when no column holds the code.
    virtual int ColumnOf(const std::string& fieldCode) const = 0;
    // The current row's value in the column as a record's GetValue reads
    // it; column -1 reads the empty text, reported as GetValue reports a
    // code that no column holds. Valid until a cell of the row changes.
    virtual std::string_view Value(int column, const std::string& fieldCode) = 0;
};

// A record rule made ready for the rows of one grid.
class TRecordRowMatcher {
public:
    virtual ~TRecordRowMatcher() = default;
    // What the rule's Match answers for the record of the current row, with
    // the same values read in the same order and the same errors.
    virtual bool Match() = 0;
};

// A record rule that matches rows read by column, without a record object
// per row and without a look-up by name per value. The matcher refers to
// the rule and to the rows, which must outlive it, and is made for the rule
// as it stands: a rule changed afterwards needs a new matcher.
struct IMapRecordRowsRule : IUnknown {
    LUMO4_INTERFACE(IMapRecordRowsRule, IUnknown, "{E3ECF5C0-DDF1-4F83-9D40-B32E148C867D}");
    virtual std::unique_ptr<TRecordRowMatcher> ForRows(TRecordRuleRows& rows) = 0;

protected:
    ~IMapRecordRowsRule() = default;
};

// What every rule class tells about itself: the class name written into the
// rule file and the caption of its kind.
class TMapRule {
public:
    virtual ~TMapRule() = default;
    virtual std::string ClassName() const = 0;
    virtual std::string GetCaption() const = 0;
};

// ---------------------------------------------------------------- field rules

class TFieldMapRule : public ComObject<IMapFieldRule, IRuleMarshal>, public TMapRule {
public:
    // A header matches only when at most this many cells from the top down
    // to it hold text.
    virtual int MaxFilledCells() const { return 3; }
    // How many of the cells 0..index hold text once trimmed.
    static int CountFilledCells(const TFieldRuleCells& cells, int index);
    void SaveToXML(pugi::xml_node node) override;

protected:
    virtual void SaveAttributes(pugi::xml_node node) const = 0;
};

// One key name, alone or nearly alone in a short cell near the top.
class TNameFieldMapRule final : public TFieldMapRule {
public:
    static constexpr const char* kClassName = "TNameFieldMapRule";
    static constexpr const char* kCaption = "单行匹配";
    std::string ClassName() const override { return kClassName; }
    std::string GetCaption() const override { return kCaption; }

    std::uint8_t Match(const TFieldRuleCells& cells, std::int32_t& row) override;
    void LoadFromXML(pugi::xml_node node) override;

    std::string KeyName;

protected:
    void SaveAttributes(pugi::xml_node node) const override;
};

// Two key names, each anywhere in the column (a two-row header).
class TPairNameFieldMapRule final : public TFieldMapRule {
public:
    static constexpr const char* kClassName = "TPairNameFieldMapRule";
    static constexpr const char* kCaption = "两行匹配";
    std::string ClassName() const override { return kClassName; }
    std::string GetCaption() const override { return kCaption; }

    std::uint8_t Match(const TFieldRuleCells& cells, std::int32_t& row) override;
    void LoadFromXML(pugi::xml_node node) override;

    std::string KeyName1;
    std::string KeyName2;

protected:
    void SaveAttributes(pugi::xml_node node) const override;
};

// Several alias names; the best-covered cell wins.
class TAliasNameFieldMapRule final : public TFieldMapRule {
public:
    static constexpr const char* kClassName = "TAliasNameFieldMapRule";
    static constexpr const char* kCaption = "多别名匹配";
    std::string ClassName() const override { return kClassName; }
    std::string GetCaption() const override { return kCaption; }

    std::uint8_t Match(const TFieldRuleCells& cells, std::int32_t& row) override;
    void LoadFromXML(pugi::xml_node node) override;

    std::vector<std::string> KeyNames;

protected:
    void SaveAttributes(pugi::xml_node node) const override;

private:
    // The best score of an alias found in distinct text k stripped, over
    // the text; aliasBytes are the aliases' byte sets, commonBytes the bytes
    // every alias that is not empty holds.
    std::uint8_t BestAliasScore(const TFieldRuleCells::TDistinctTexts& texts, std::size_t k, const TByteSet& commonBytes,
                                const std::vector<TByteSet>& aliasBytes) const;
};

// --------------------------------------------------------------- record rules

// A pattern compiled on first use and again whenever its text changes.
class TCachedRegExpr {
public:
    const TVelaRegExpr& For(const std::string& pattern);

private:
    std::optional<TVelaRegExpr> compiled_;
};

class TRecordMapRule : public ComObject<IMapRecordRule, IRuleMarshal, IMapRecordRowsRule>, public TMapRule {
public:
    void SaveToXML(pugi::xml_node node) override;

    // "逗号" stands for ",", "空格" for " ".
    static std::string ExpandSeparatorNames(const std::string& expression);
    // True when one match of the expression covers the whole trimmed value.
    static bool MatchWhole(const std::string& expression, const std::string& value);
    static bool MatchWhole(const TVelaRegExpr& expression, std::string_view value);

protected:
    virtual void SaveAttributes(pugi::xml_node node) const = 0;
};

// One expression on one field; a match anywhere in the value suffices.
class TRegExprRecordMapRule final : public TRecordMapRule {
public:
    static constexpr const char* kClassName = "TRegExprRecordMapRule";
    static constexpr const char* kCaption = "单列匹配";
    std::string ClassName() const override { return kClassName; }
    std::string GetCaption() const override { return kCaption; }

    bool Match(IVEGRecord* rec, std::int64_t rowNo) override;
    std::unique_ptr<TRecordRowMatcher> ForRows(TRecordRuleRows& rows) override;
    void LoadFromXML(pugi::xml_node node) override;

    std::string RegExpr;
    std::string FieldName;

protected:
    void SaveAttributes(pugi::xml_node node) const override;

private:
    class TRowMatcher;
    TCachedRegExpr compiled_;
};

// One whole-value expression per field, all required (LogicElement 0) or
// any one enough (any other value).
class TRegExprsRecordMapRule final : public TRecordMapRule {
public:
    static constexpr const char* kClassName = "TRegExprsRecordMapRule";
    static constexpr const char* kCaption = "多列匹配";
    std::string ClassName() const override { return kClassName; }
    std::string GetCaption() const override { return kCaption; }

    bool Match(IVEGRecord* rec, std::int64_t rowNo) override;
    std::unique_ptr<TRecordRowMatcher> ForRows(TRecordRuleRows& rows) override;
    void LoadFromXML(pugi::xml_node node) override;

    std::vector<std::string> RegExprs;
    std::vector<std::string> FieldNames;
    std::uint8_t LogicElement = 0;

protected:
    void SaveAttributes(pugi::xml_node node) const override;

private:
    class TRowMatcher;
    std::vector<TCachedRegExpr> compiled_;
};

// Per-field expressions built from parts, combined by a Boolean expression
// over the letters A, B, C... (one per field, in document order).
class TLogicRegExprsRecordMapRule final : public TRecordMapRule {
public:
    static constexpr const char* kClassName = "TLogicRegExprsRecordMapRule";
    static constexpr const char* kCaption = "逻辑多列正则表达式";
    // One variable per field, named by a letter from A.
    static constexpr long kMaxLogicVariables = 26;
    std::string ClassName() const override { return kClassName; }
    std::string GetCaption() const override { return kCaption; }

    TLogicRegExprsRecordMapRule();

    bool Match(IVEGRecord* rec, std::int64_t rowNo) override;
    std::unique_ptr<TRecordRowMatcher> ForRows(TRecordRuleRows& rows) override;
    void LoadFromXML(pugi::xml_node node) override;

    // Reads the field elements of the document text into Vars; more fields
    // than there are letters raise EMapRuleError.
    void BuildVars(const std::string& text);
    void SetLogicExpr(const std::string& text) { LogicExpr = text; }
    // LogicExpr, or when it is empty the default "A and B and ..." (stored).
    const std::string& GetLogicExpr();

    int GetVariableType(const std::string& name) const;
    void GetVariableValue(const std::string& name, TVelaExprValue& value);

    std::string RegExprs;           // the document as loaded
    std::string LogicExpr;
    std::vector<std::string> Vars;  // "FieldName=Base64(expression)"
    TVelaExprParser Parser;
    IVEGRecord* CurrentRecord = nullptr;  // only during Match

protected:
    void SaveAttributes(pugi::xml_node node) const override;

private:
    class TRowMatcher;
    // The index in variables_ of the variable name; assertions for a name
    // of more than one letter and for a letter without a field.
    std::size_t VariableIndex(const std::string& name) const;

    struct TVariable {
        std::string fieldName;
        std::string expression;
        TCachedRegExpr compiled;
    };
    std::vector<TVariable> variables_;
};
