#include "VelaExcelGridRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <functional>

#include "GridAssert.h"
#include "ListIndexError.h"
#include "VelaKeptAnswers.h"
#include "VelaText.h"
#include "MapRuleText.h"

namespace {

constexpr std::size_t kMaxNameRuleCellLength = 40;

std::uint8_t ScoreOf(std::size_t keyLength, std::size_t textLength) {
    return static_cast<std::uint8_t>(keyLength * 100 / textLength);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

std::string EncodedList(const std::vector<std::string>& items) {
    return EncodeXMLString(WriteDelimitedText(items), false);
}

std::vector<std::string> DecodedList(pugi::xml_node node, const char* name) {
    return ReadDelimitedText(DecodeXMLString(node.attribute(name).as_string(), false));
}

// A hash of a cell's text for numbering a column's texts in memory, a word
// at a time; every byte reaches the low bits that pick a slot (texts of one
// column often differ only in their last byte). A text of a word or more
// is read in whole words, the last one overlapping the one before it.
std::size_t CellTextHash(std::string_view text) {
    const std::size_t size = text.size();
    std::uint64_t hash = 14695981039346656037ull ^ size;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 32;
    };
    if (size >= 8) {
        std::uint64_t word;
        for (std::size_t at = 0; at + 8 < size; at += 8) {
            std::memcpy(&word, text.data() + at, sizeof word);
            mix(word);
        }
        std::memcpy(&word, text.data() + size - 8, sizeof word);
        mix(word);
    } else if (size > 0) {
        mix(TextWordAt(text, 0));
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

// One question of a row rule (a pattern on a field's value) answered by
// the value's text: the name, unit and blank columns of a bill repeat few
// texts, so that most rows take the answer their text had before instead of
// stripping and matching the value again. Only answers are kept, never
// errors: a text whose question raised is asked again when it comes again.
// A question whose texts seldom come again stops keeping them after its
// first asks. Answers may be kept by the text with each digit written as
// the least digit the question's pattern does not tell it from: codes of
// one shape then share an answer.
class TAnswersByText {
public:
    // Keeps the answers by texts with their digits written as the pattern's
    // representatives (TVelaRegExpr::DigitRepresentatives), when it has them.
    void WriteDigitsAs(const std::optional<std::array<char, 10>>& representatives) {
        if (representatives) kept_.WriteDigitsAs(*representatives);
    }

    template <class Ask>
    bool Answer(std::string_view value, Ask&& ask) {
        if (const bool* kept = kept_.Find(value)) return *kept;
        const bool answer = ask();
        kept_.Keep(answer);
        return answer;
    }

private:
    static constexpr std::size_t kTrialAsks = 256;
    TKeptAnswers<bool> kept_{kTrialAsks};
};

// The fields' matches, asked in field order, combined: all of them (the
// first miss decides) or any of them (the first hit decides).
template <class FieldMatch>
bool CombineFieldMatches(std::size_t count, bool all, FieldMatch&& matches) {
    for (std::size_t i = 0; i < count; ++i) {
        if (matches(i) != all) return !all;
    }
    return all;
}

}  // namespace

// ------------------------------------------------------------------ field rules

namespace {

// Whether two views hold the same text; views of one stored text (the grid
// keeps a repeated text once) are not compared byte by byte.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Whether the text holds a byte of 0x80 or above, a word at a time; the
// last word overlaps the one before it, a text shorter than a word is read
// as two overlapping halves.
bool HoldsWideByte(std::string_view text) {
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
        std::uint64_t all = 0;
        std::uint64_t word;
        for (std::size_t at = 0; at + 8 < size; at += 8) {
            std::memcpy(&word, bytes + at, sizeof word);
            all |= word;
        }
        std::memcpy(&word, bytes + size - 8, sizeof word);
        return ((all | word) & 0x8080808080808080ull) != 0;
    }
    if (size >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, bytes, sizeof low);
        std::memcpy(&high, bytes + size - 4, sizeof high);
        return ((low | high) & 0x80808080u) != 0;
    }
    if (size == 0) return false;
    return ((static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[size / 2]) |
             static_cast<unsigned char>(bytes[size - 1])) & 0x80) != 0;
}

}  // namespace

void TFieldRuleCells::NumberTexts(bool wideOnly, std::vector<TDistinct>& distinct,
                                  std::vector<std::uint32_t>* distinctOf) const {
    distinct.clear();
    if (distinctOf) {
        distinctOf->clear();
        distinctOf->reserve(texts_.size());
    }
    // Open addressing over the distinct texts: slot 0 is free, slot k + 1
    // holds number k; at most half the slots are taken. The table starts
    // with room for a column of texts that are all distinct (numbers and
    // codes mostly are), so that it seldom grows; the wide texts of a
    // column are mostly few, and their table grows as they come.
    std::size_t slotCount = 64;
    while (!wideOnly && slotCount < 2 * texts_.size() && slotCount < (std::size_t(1) << 20)) slotCount *= 2;
    std::vector<std::uint32_t> slots(slotCount, 0);
    std::vector<std::size_t> hashes;
    auto place = [&slots](std::size_t hash) {
        std::size_t slot = hash & (slots.size() - 1);
        while (slots[slot] != 0) slot = (slot + 1) & (slots.size() - 1);
        return slot;
    };
    std::string_view previous;
    bool hasPrevious = false;
    // The cells read through locals: what the loop appends to cannot move them.
    const std::string_view* const texts = texts_.data();
    const std::size_t count = texts_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view text = texts[i];
        if (wideOnly && !HoldsWideByte(text)) continue;
        // Runs of one text (blank cells, a unit) need no look-up.
        if (hasPrevious && SameText(text, previous)) {
            if (distinctOf) distinctOf->push_back(distinctOf->back());
            continue;
        }
        hasPrevious = true;
        previous = text;
        const std::size_t hash = CellTextHash(text);
        std::size_t slot = hash & (slots.size() - 1);
        for (; slots[slot] != 0; slot = (slot + 1) & (slots.size() - 1)) {
            const std::uint32_t k = slots[slot] - 1;
            if (hashes[k] == hash && SameText(texts[distinct[k].FirstCell], text)) break;
        }
        if (slots[slot] != 0) {
            if (distinctOf) distinctOf->push_back(slots[slot] - 1);
            continue;
        }
        const auto k = static_cast<std::uint32_t>(distinct.size());
        if (distinct.capacity() == 0 && !wideOnly) {
            // Room for every cell at once: growing by doubling would copy
            // and touch about twice the memory.
            distinct.reserve(texts_.size());
            hashes.reserve(texts_.size());
        }
        distinct.push_back(TDistinct{static_cast<std::uint32_t>(i), false, TByteSet(text), -1});
        hashes.push_back(hash);
        if (distinctOf) distinctOf->push_back(k);
        slots[slot] = k + 1;
        if (2 * distinct.size() > slots.size()) {
            slots.assign(2 * slots.size(), 0);
            for (std::uint32_t n = 0; n < distinct.size(); ++n) slots[place(hashes[n])] = n + 1;
        }
    }
}

std::string_view TFieldRuleCells::DistinctStripped(std::size_t k) const {
    return StrippedOf(Numbered().distinct_[k]);
}

std::string_view TFieldRuleCells::StrippedOf(TDistinct& distinct) const {
    if (!distinct.StrippedDone) {
        const std::string_view text = texts_[distinct.FirstCell];
        // Every blank begins with one of these bytes.
        const bool mayHaveBlanks = distinct.Bytes.Holds(' ') || distinct.Bytes.Holds(0xC2) || distinct.Bytes.Holds(0xE3);
        std::string buffer;
        const std::string_view stripped = mayHaveBlanks ? StripBlanks(text, buffer) : text;
        if (stripped.data() != text.data() || stripped.size() != text.size()) {
            distinct.StrippedText = static_cast<int>(strippedTexts_.size());
            strippedTexts_.push_back(std::string(stripped));
        }
        distinct.StrippedDone = true;
    }
    if (distinct.StrippedText < 0) return texts_[distinct.FirstCell];
    return strippedTexts_[static_cast<std::size_t>(distinct.StrippedText)];
}

int TFieldMapRule::CountFilledCells(const TFieldRuleCells& cells, int index) {
    int count = 0;
    for (int i = 0; i <= index && i < static_cast<int>(cells.size()); ++i)
        if (!TrimmedView(cells[i]).empty()) ++count;
    return count;
}

void TFieldMapRule::SaveToXML(pugi::xml_node node) {
    node.append_attribute("ClassName") = ClassName().c_str();
    SaveAttributes(node);
}

std::uint8_t TNameFieldMapRule::Match(const TFieldRuleCells& cells, std::int32_t& row) {
    row = -1;
    std::uint8_t score = 0;
    // Whether each distinct text holds the key, stripped, in a cell short
    // enough: 0 not asked yet, 1 no, 2 yes.
    std::vector<std::uint8_t> holdsKey(cells.DistinctCount(), 0);
    const TByteSet keyBytes(KeyName);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::size_t k = cells.DistinctOf(i);
        std::uint8_t& holds = holdsKey[k];
        if (holds == 0)
            holds = cells.MayHold(k, keyBytes) && KeyOccursIn(KeyName, cells.DistinctStripped(k)) &&
                            RuleTextLength(cells[i]) <= kMaxNameRuleCellLength
                        ? 2
                        : 1;
        if (holds == 1) continue;
        if (CountFilledCells(cells, static_cast<int>(i)) <= MaxFilledCells()) {
            score = ScoreOf(RuleTextLength(KeyName), RuleTextLength(cells.Stripped(i)));
            row = static_cast<std::int32_t>(i);
        }
        break;
    }
    VELA_GRID_ASSERT(score == 0 || row >= 0, "a field rule's score needs a row");
    return score;
}

void TNameFieldMapRule::LoadFromXML(pugi::xml_node node) { KeyName = node.attribute("KeyName").as_string(); }

void TNameFieldMapRule::SaveAttributes(pugi::xml_node node) const {
    node.append_attribute("KeyName") = KeyName.c_str();
}

std::uint8_t TPairNameFieldMapRule::Match(const TFieldRuleCells& cells, std::int32_t& row) {
    auto find = [&cells](const std::string& key, std::int32_t& index) -> std::uint8_t {
        index = -1;
        // Whether each distinct text holds the key: 0 not asked yet, 1 no, 2 yes.
        std::vector<std::uint8_t> holdsKey(cells.DistinctCount(), 0);
        const TByteSet keyBytes(key);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t k = cells.DistinctOf(i);
            std::uint8_t& holds = holdsKey[k];
            if (holds == 0) holds = cells.MayHold(k, keyBytes) && KeyOccursIn(key, cells[i]) ? 2 : 1;
            if (holds == 1) continue;
            index = static_cast<std::int32_t>(i);
            return ScoreOf(RuleTextLength(key), RuleTextLength(cells[i]));
        }
        return 0;
    };
    std::int32_t row1 = -1;
    std::int32_t row2 = -1;
    const std::uint8_t score1 = find(KeyName1, row1);
    const std::uint8_t score2 = find(KeyName2, row2);
    row = std::min(row1, row2);
    return std::min(score1, score2);
}

void TPairNameFieldMapRule::LoadFromXML(pugi::xml_node node) {
    KeyName1 = node.attribute("KeyName1").as_string();
    KeyName2 = node.attribute("KeyName2").as_string();
}

void TPairNameFieldMapRule::SaveAttributes(pugi::xml_node node) const {
    node.append_attribute("KeyName1") = KeyName1.c_str();
    node.append_attribute("KeyName2") = KeyName2.c_str();
}

std::uint8_t TAliasNameFieldMapRule::Match(const TFieldRuleCells& cells, std::int32_t& row) {
    row = -1;
    std::uint8_t score = 0;
    std::vector<TByteSet> aliasBytes;
    aliasBytes.reserve(KeyNames.size());
    std::optional<TByteSet> commonBytes;
    for (const std::string& alias : KeyNames) {
        aliasBytes.emplace_back(alias);
        if (!alias.empty()) commonBytes = commonBytes ? *commonBytes & aliasBytes.back() : aliasBytes.back();
    }
    if (!commonBytes) return score;  // an empty alias occurs nowhere
    // The distinct texts are numbered in the order of their first cells, so
    // the first cell of the best score is the first cell of the first
    // distinct text that has it. When every alias holds a wide byte, only
    // the texts that hold one can score.
    const TFieldRuleCells::TDistinctTexts texts = commonBytes->HoldsWide() ? cells.WideDistinct() : cells.AllDistinct();
    for (std::size_t k = 0; k < texts.Count(); ++k) {
        const std::uint8_t value = BestAliasScore(texts, k, *commonBytes, aliasBytes);
        if (value > score) {
            score = value;
            row = static_cast<std::int32_t>(texts.FirstCell(k));
            if (score == 100) break;
        }
    }
    return score;
}

std::uint8_t TAliasNameFieldMapRule::BestAliasScore(const TFieldRuleCells::TDistinctTexts& texts, std::size_t k,
                                                    const TByteSet& commonBytes,
                                                    const std::vector<TByteSet>& aliasBytes) const {
    std::uint8_t best = 0;
    if (!texts.MayHold(k, commonBytes)) return best;
    for (std::size_t a = 0; a < KeyNames.size(); ++a) {
        const std::string& alias = KeyNames[a];
        if (texts.MayHold(k, aliasBytes[a]) && KeyOccursIn(alias, texts.Stripped(k)))
            best = std::max(best, ScoreOf(RuleTextLength(alias), RuleTextLength(texts.Text(k))));
    }
    return best;
}

void TAliasNameFieldMapRule::LoadFromXML(pugi::xml_node node) { KeyNames = DecodedList(node, "KeyNames"); }

void TAliasNameFieldMapRule::SaveAttributes(pugi::xml_node node) const {
    node.append_attribute("KeyNames") = EncodedList(KeyNames).c_str();
}

// ----------------------------------------------------------------- record rules

const TVelaRegExpr& TCachedRegExpr::For(const std::string& pattern) {
    if (!compiled_ || compiled_->Pattern() != pattern) {
        compiled_.reset();
        compiled_.emplace(pattern);
    }
    return *compiled_;
}

void TRecordMapRule::SaveToXML(pugi::xml_node node) {
    node.append_attribute("ClassName") = ClassName().c_str();
    SaveAttributes(node);
}

std::string TRecordMapRule::ExpandSeparatorNames(const std::string& expression) {
    return ReplaceAll(ReplaceAll(expression, "逗号", ","), "空格", " ");
}

bool TRecordMapRule::MatchWhole(const std::string& expression, const std::string& value) {
    if (expression.empty()) return false;
    return MatchWhole(TVelaRegExpr(expression), value);
}

bool TRecordMapRule::MatchWhole(const TVelaRegExpr& expression, std::string_view value) {
    if (expression.Pattern().empty()) return false;
    // As replacing every match of the trimmed value by "&" and trimming the
    // result leaves "&" alone: one match over the whole value and none
    // after it (an empty match at the end would add a second "&"), or no
    // match in the value "&" itself.
    const std::string_view trimmed = TrimmedView(value);
    const auto first = expression.Find(trimmed);
    if (!first) return trimmed == "&";
    if (first->start != 0 || first->end != trimmed.size()) return false;
    // A second match could only start at the end of the value, where a
    // pattern that needs a character cannot match.
    return trimmed.empty() || expression.MinLength() > 0 || !expression.Find(trimmed, trimmed.size());
}

bool TRegExprRecordMapRule::Match(IVEGRecord* rec, std::int64_t /*rowNo*/) {
    if (FieldName.empty()) return false;
    return compiled_.For(RegExpr).Exec(rec->GetValue(FieldName));
}

// The field's column found once; the pattern compiled when first reached,
// before the value is read, as Match does.
class TRegExprRecordMapRule::TRowMatcher final : public TRecordRowMatcher {
public:
    TRowMatcher(TRegExprRecordMapRule& rule, TRecordRuleRows& rows)
        : rule_(rule), rows_(rows), column_(rule.FieldName.empty() ? -1 : rows.ColumnOf(rule.FieldName)) {}

    bool Match() override {
        if (rule_.FieldName.empty()) return false;
        if (!compiled_) compiled_.emplace(rule_.RegExpr);
        return compiled_->Exec(rows_.Value(column_, rule_.FieldName));
    }

private:
    const TRegExprRecordMapRule& rule_;
    TRecordRuleRows& rows_;
    const int column_;
    std::optional<TVelaRegExpr> compiled_;
};

std::unique_ptr<TRecordRowMatcher> TRegExprRecordMapRule::ForRows(TRecordRuleRows& rows) {
    return std::make_unique<TRowMatcher>(*this, rows);
}

void TRegExprRecordMapRule::LoadFromXML(pugi::xml_node node) {
    RegExpr = node.attribute("RegExpr").as_string();
    FieldName = node.attribute("FieldName").as_string();
}

void TRegExprRecordMapRule::SaveAttributes(pugi::xml_node node) const {
    node.append_attribute("RegExpr") = RegExpr.c_str();
    node.append_attribute("FieldName") = FieldName.c_str();
}

bool TRegExprsRecordMapRule::Match(IVEGRecord* rec, std::int64_t /*rowNo*/) {
    if (FieldNames.empty()) return false;
    return CombineFieldMatches(FieldNames.size(), LogicElement == 0, [&](std::size_t i) {
        const std::string value = StripBlanks(rec->GetValue(FieldNames[i]));
        if (i >= RegExprs.size()) throw EListIndexError(static_cast<long long>(i));
        const std::string expression = ExpandSeparatorNames(RegExprs[i]);
        if (compiled_.size() <= i) compiled_.resize(i + 1);
        return !expression.empty() && MatchWhole(compiled_[i].For(expression), value);
    });
}

// The fields' columns found and the separator names expanded once; each
// pattern compiled when first reached, after its value is read, as Match
// does. Values without blanks are matched where the grid keeps them.
class TRegExprsRecordMapRule::TRowMatcher final : public TRecordRowMatcher {
public:
    TRowMatcher(TRegExprsRecordMapRule& rule, TRecordRuleRows& rows) : rule_(rule), rows_(rows) {
        for (const std::string& field : rule.FieldNames) columns_.push_back(rows.ColumnOf(field));
        for (std::size_t i = 0; i < rule.RegExprs.size() && i < rule.FieldNames.size(); ++i)
            expressions_.push_back(ExpandSeparatorNames(rule.RegExprs[i]));
        compiled_.resize(expressions_.size());
        answers_.resize(expressions_.size());
    }

    bool Match() override {
        const std::vector<std::string>& fields = rule_.FieldNames;
        if (fields.empty()) return false;
        return CombineFieldMatches(fields.size(), rule_.LogicElement == 0, [&](std::size_t i) {
            const std::string_view value = rows_.Value(columns_[i], fields[i]);
            if (i >= expressions_.size()) throw EListIndexError(static_cast<long long>(i));
            const std::string& expression = expressions_[i];
            if (expression.empty()) return false;
            if (!compiled_[i]) {
                compiled_[i].emplace(expression);
                // Stripping and trimming leave digits as they are.
                answers_[i].WriteDigitsAs(compiled_[i]->DigitRepresentatives());
            }
            return answers_[i].Answer(value, [&] { return MatchWhole(*compiled_[i], StripBlanks(value, stripped_)); });
        });
    }

private:
    const TRegExprsRecordMapRule& rule_;
    TRecordRuleRows& rows_;
    std::vector<int> columns_;
    std::vector<std::string> expressions_;
    std::vector<std::optional<TVelaRegExpr>> compiled_;
    std::vector<TAnswersByText> answers_;
    std::string stripped_;
};

std::unique_ptr<TRecordRowMatcher> TRegExprsRecordMapRule::ForRows(TRecordRuleRows& rows) {
    return std::make_unique<TRowMatcher>(*this, rows);
}

void TRegExprsRecordMapRule::LoadFromXML(pugi::xml_node node) {
    RegExprs = DecodedList(node, "RegExprs");
    FieldNames = DecodedList(node, "FieldNames");
    LogicElement = static_cast<std::uint8_t>(node.attribute("LogicElement").as_int());
    compiled_.clear();
}

void TRegExprsRecordMapRule::SaveAttributes(pugi::xml_node node) const {
    node.append_attribute("RegExprs") = EncodedList(RegExprs).c_str();
    node.append_attribute("FieldNames") = EncodedList(FieldNames).c_str();
    node.append_attribute("LogicElement") = static_cast<int>(LogicElement);
}

TLogicRegExprsRecordMapRule::TLogicRegExprsRecordMapRule() {
    Parser.SetOnGetVariableType([this](const std::string& name) { return GetVariableType(name); });
    Parser.SetOnGetVariableValue(
        [this](const std::string& name, TVelaExprValue& value) { GetVariableValue(name, value); });
}

void TLogicRegExprsRecordMapRule::BuildVars(const std::string& text) {
    RegExprs = text;
    Vars.clear();
    variables_.clear();
    if (TrimmedView(text).empty()) return;  // no field elements at all
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(text.c_str(), pugi::parse_default | pugi::parse_doctype);
    if (!parsed)
        throw EMapRuleError(std::string("逻辑多列正则表达式的设置不是XML文档(") + parsed.description() +
                            "): " + text);
    for (pugi::xml_node child : document.children())
        if (child.type() == pugi::node_doctype)
            throw EMapRuleError("逻辑多列正则表达式的设置不支持文档类型定义(DTD): " + text);
    const pugi::xml_node root = document.document_element();
    VELA_GRID_ASSERT(root, "the field expressions of a logic row rule need a root element");
    // Variables are the letters A to Z, one per field element.
    const auto fieldCount = std::count_if(root.children().begin(), root.children().end(),
                                          [](pugi::xml_node n) { return n.type() == pugi::node_element; });
    if (fieldCount > kMaxLogicVariables)
        throw EMapRuleError("逻辑多列正则表达式最多可以有" + std::to_string(kMaxLogicVariables) + "个字段(变量A到Z), 这里有" +
                            std::to_string(fieldCount) + "个");
    for (pugi::xml_node field : root.children()) {
        if (field.type() != pugi::node_element) continue;
        std::string expression;
        for (pugi::xml_node part : field.children()) {
            if (part.type() != pugi::node_element) continue;
            const std::string regExpr = part.attribute("RegExpr").as_string();
            expression += part.attribute("Dispensable").as_bool() ? "(" + regExpr + ")?" : regExpr;
        }
        const std::string fieldName = field.attribute("FieldName").as_string();
        Vars.push_back(fieldName + "=" + Base64Encode(expression));
        variables_.push_back(TVariable{fieldName, expression, {}});
    }
}

const std::string& TLogicRegExprsRecordMapRule::GetLogicExpr() {
    if (LogicExpr.empty() && !Vars.empty()) {
        std::string text(1, 'A');
        for (std::size_t k = 1; k < Vars.size(); ++k)
            text = text + " and " + static_cast<char>('A' + k);
        LogicExpr = text;
    }
    return LogicExpr;
}

bool TLogicRegExprsRecordMapRule::Match(IVEGRecord* rec, std::int64_t /*rowNo*/) {
    struct TCurrentRecordScope {
        IVEGRecord*& slot;
        ~TCurrentRecordScope() { slot = nullptr; }
    } scope{CurrentRecord};
    CurrentRecord = rec;
    const std::string& expression = GetLogicExpr();
    if (TrimmedView(expression).empty()) return false;  // a rule without fields types nothing
    if (Parser.Expression() != expression) Parser.SetExpression(expression);
    Parser.Evaluate();
    return Parser.ResultAsBoolean();
}

int TLogicRegExprsRecordMapRule::GetVariableType(const std::string& /*name*/) const { return evtBoolean; }

std::size_t TLogicRegExprsRecordMapRule::VariableIndex(const std::string& name) const {
    VELA_GRID_ASSERT(name.size() == 1, ("the variable \"" + name + "\" of a logic row rule is not one letter").c_str());
    const int k = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
    VELA_GRID_ASSERT(k >= 0 && k < static_cast<int>(variables_.size()),
                     ("the variable \"" + name + "\" of a logic row rule has no field").c_str());
    return static_cast<std::size_t>(k);
}

void TLogicRegExprsRecordMapRule::GetVariableValue(const std::string& name, TVelaExprValue& value) {
    VELA_GRID_ASSERT(CurrentRecord, "a logic row rule is asked for a value outside Match");
    TVariable& variable = variables_[VariableIndex(name)];
    value.SetAsBoolean(variable.compiled.For(variable.expression).Exec(CurrentRecord->GetValue(variable.fieldName)));
}

// The expression bound once, each variable name to a slot with its field's
// column; a name that names no field keeps its assertion for the row that
// reaches it. Each pattern is compiled when first reached, before its value
// is read, as Match does. The slots that ask one pattern of one field (a
// variable named twice, or two variables alike) share their answers by
// text.
class TLogicRegExprsRecordMapRule::TRowMatcher final : public TRecordRowMatcher {
public:
    TRowMatcher(TLogicRegExprsRecordMapRule& rule, TRecordRuleRows& rows) : rule_(rule), rows_(rows) {
        const std::string& expression = rule.GetLogicExpr();
        if (TrimmedView(expression).empty()) return;  // a rule without fields types nothing
        noFields_ = false;
        try {
            if (rule.Parser.Expression() != expression) rule.Parser.SetExpression(expression);
        } catch (const EVelaExprError&) {
            // The bound expression raises it for every row, as Match does.
        }
        bound_ = rule.Parser.Bind([this](const std::string& name) { return SlotOf(name); });
    }

    bool Match() override {
        if (noFields_) return false;
        return bound_.Evaluate([this](int slot) { return VariableValue(slots_[static_cast<std::size_t>(slot)]); });
    }

private:
    struct TSlot {
        std::size_t variable = 0;
        std::exception_ptr failure;  // the assertion of a name without a field
        int column = -1;
        std::optional<TVelaRegExpr> compiled;
        TAnswersByText* answers = nullptr;
    };

    int SlotOf(const std::string& name) {
        TSlot slot;
        try {
            slot.variable = rule_.VariableIndex(name);
            const TVariable& variable = rule_.variables_[slot.variable];
            slot.column = rows_.ColumnOf(variable.fieldName);
            slot.answers = &AnswersOf(variable);
        } catch (const EGridAssertion&) {
            slot.failure = std::current_exception();
        }
        slots_.push_back(std::move(slot));
        return static_cast<int>(slots_.size() - 1);
    }

    // The answers of the variable's pattern on its field, shared with every
    // variable alike.
    TAnswersByText& AnswersOf(const TVariable& variable) {
        for (std::size_t k = 0; k < askedVariables_.size(); ++k) {
            const TVariable& asked = *askedVariables_[k];
            if (asked.fieldName == variable.fieldName && asked.expression == variable.expression) return answers_[k];
        }
        askedVariables_.push_back(&variable);
        return answers_.emplace_back();
    }

    bool VariableValue(TSlot& slot) {
        if (slot.failure) std::rethrow_exception(slot.failure);
        const TVariable& variable = rule_.variables_[slot.variable];
        if (!slot.compiled) slot.compiled.emplace(variable.expression);
        const std::string_view value = rows_.Value(slot.column, variable.fieldName);
        return slot.answers->Answer(value, [&] { return slot.compiled->Exec(value); });
    }

    const TLogicRegExprsRecordMapRule& rule_;
    TRecordRuleRows& rows_;
    bool noFields_ = true;
    TVelaBoundExpr bound_;
    std::vector<TSlot> slots_;
    // One answer table per pattern and field asked, beside the first
    // variable that asks it.
    std::vector<const TVariable*> askedVariables_;
    std::deque<TAnswersByText> answers_;
};

std::unique_ptr<TRecordRowMatcher> TLogicRegExprsRecordMapRule::ForRows(TRecordRuleRows& rows) {
    return std::make_unique<TRowMatcher>(*this, rows);
}

void TLogicRegExprsRecordMapRule::LoadFromXML(pugi::xml_node node) {
    BuildVars(DecodeXMLString(node.attribute("RegExprs").as_string(), false));
    SetLogicExpr(DecodeXMLString(node.attribute("LogicExpr").as_string(), false));
}

void TLogicRegExprsRecordMapRule::SaveAttributes(pugi::xml_node node) const {
    node.append_attribute("RegExprs") = EncodeXMLString(RegExprs, false).c_str();
    node.append_attribute("LogicExpr") = EncodeXMLString(LogicExpr, false).c_str();
}
