/*
 * Turns a filter text into a tree of nodes and tells for one record at a time whether that tree
 * comes out true. Compile runs a recursive descent parser that reads one token ahead and resolves
 * field paths to (table, field index) steps, so an unknown name fails there and not while
 * matching. Matches evaluates the tree from its root; values are numbers, texts or booleans and
 * are converted as an operation needs. Evaluation leaves the tree unchanged. The tree keeps plain
 * pointers to tables and positions of fields, so the tables must outlive the filter and keep their
 * field order.
 */
#include "KiroFilter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "CodePage.h"
#include "KiroExpression.h"
#include "KiroModel.h"

namespace {

// The result of evaluating a node. Only the member that `type` names has a meaning; the others
// keep their defaults.
struct Value {
    enum Type { Number, Text, Boolean } type = Number;
    double number = 0;
    std::string text;
    bool boolean = false;

    static Value OfNumber(double n) { Value v; v.type = Number; v.number = n; return v; }
    static Value OfText(std::string s) { Value v; v.type = Text; v.text = std::move(s); return v; }
    static Value OfBoolean(bool b) { Value v; v.type = Boolean; v.boolean = b; return v; }
};

bool ParseNumber(const std::string& text, double& out) {
    std::string_view t = TrimmedView(text);
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be used up: "12" is a number, "12 kg" is not.
    return ec == std::errc() && p == t.data() + t.size();
}

double AsNumber(const Value& v) {
    switch (v.type) {
        case Value::Number: return v.number;
        case Value::Boolean: return v.boolean ? 1 : 0;
        case Value::Text: {
            double n = 0;
            // A text that is no number counts as 0, so arithmetic on it goes on instead of
            // failing.
            return ParseNumber(v.text, n) ? n : 0;
        }
    }
    return 0;
}

bool IsTrue(const Value& v) {
    switch (v.type) {
        case Value::Boolean: return v.boolean;
        case Value::Number: return v.number != 0;
        // Any text that is not empty is true, even the text 'False'.
        case Value::Text: return !v.text.empty();
    }
    return false;
}

std::string AsText(const Value& v) {
    switch (v.type) {
        case Value::Text: return v.text;
        case Value::Number: return KiroFormatFloat(v.number);
        case Value::Boolean: return v.boolean ? "True" : "False";
    }
    return {};
}

// <0, 0, >0.
int Compare(const Value& a, const Value& b) {
    // Two texts compare byte by byte even when both look like numbers: '10' comes before '9',
    // while '10' against the number 9 compares as 10 > 9.
    if (a.type == Value::Text && b.type == Value::Text) return a.text.compare(b.text);
    if (a.type == Value::Text || b.type == Value::Text) {
        const Value& text = a.type == Value::Text ? a : b;
        double n = 0;
        // When the text is no number, the other side is turned into text instead. That is how a
        // text field holding "True" equals the constant True.
        if (!ParseNumber(text.text, n)) {
            const int c = AsText(a).compare(AsText(b));
            return c;
        }
    }
    const double x = AsNumber(a), y = AsNumber(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The length of a text in the system code page, in bytes: what Length and
// Pos count, as the 8-bit texts of the system do.
std::size_t SystemLength(const std::string& s) {
    // A text of ASCII characters alone has one byte for each, so the conversion is done only once
    // a byte of 0x80 or more turns up.
    for (unsigned char c : s)
        if (c >= 0x80) return Utf16ToSystem(Utf8ToUtf16(s)).size();
    return s.size();
}

}  // namespace

// One operation, constant or field of the compiled filter. `kind` decides which members count:
// `constant` for Constant, `path` for Field, `op` for Cmp, and `args` holds the operands in the
// order in which they were written. For In, the first operand is the value sought and the rest are
// the list.
struct TKiroFilter::Node {
    enum Kind { Constant, Field, Or, And, Not, Cmp, In, Add, Sub, Mul, Div, Neg, Length, Pos } kind;
    enum CmpOp { Eq, Ne, Lt, Gt, Le, Ge } op = Eq;  // Cmp
    Value constant;
    // Each step pairs a field's position with the table it belongs to. All steps but the last are
    // links to follow; the last is the field to read.
    std::vector<std::pair<const TKiroTable*, int>> path;  // (table, field) steps
    std::vector<std::unique_ptr<Node>> args;
    int height = 1;  // of the tree below and with this node

    Value Eval(const TKiroRecord& record) const {
        switch (kind) {
            case Constant: return constant;
            case Field: return ReadField(record);
            // Or and And stop at the first operand that settles the result, so the right side may
            // not be evaluated at all.
            case Or: return Value::OfBoolean(IsTrue(args[0]->Eval(record)) || IsTrue(args[1]->Eval(record)));
            case And: return Value::OfBoolean(IsTrue(args[0]->Eval(record)) && IsTrue(args[1]->Eval(record)));
            case Not: return Value::OfBoolean(!IsTrue(args[0]->Eval(record)));
            case Cmp: {
                const int c = Compare(args[0]->Eval(record), args[1]->Eval(record));
                switch (op) {
                    case Eq: return Value::OfBoolean(c == 0);
                    case Ne: return Value::OfBoolean(c != 0);
                    case Lt: return Value::OfBoolean(c < 0);
                    case Gt: return Value::OfBoolean(c > 0);
                    case Le: return Value::OfBoolean(c <= 0);
                    case Ge: return Value::OfBoolean(c >= 0);
                }
                return {};
            }
            case In: {
                // The left side is evaluated once for the whole list. An empty list leaves the
                // loop without a match and gives False.
                const Value left = args[0]->Eval(record);
                for (std::size_t i = 1; i < args.size(); ++i)
                    if (Compare(left, args[i]->Eval(record)) == 0) return Value::OfBoolean(true);
                return Value::OfBoolean(false);
            }
            case Add: {
                const Value a = args[0]->Eval(record), b = args[1]->Eval(record);
                // Plus joins only when both sides are texts: 'a' + 'b' is 'ab', but '2' + 3 is 5.
                if (a.type == Value::Text && b.type == Value::Text) return Value::OfText(a.text + b.text);
                return Value::OfNumber(AsNumber(a) + AsNumber(b));
            }
            case Sub: return Value::OfNumber(AsNumber(args[0]->Eval(record)) - AsNumber(args[1]->Eval(record)));
            case Mul: return Value::OfNumber(AsNumber(args[0]->Eval(record)) * AsNumber(args[1]->Eval(record)));
            case Div: {
                const double d = AsNumber(args[1]->Eval(record));
                // Division by zero gives 0 rather than an infinity or an error, and the dividend
                // is then not evaluated.
                return Value::OfNumber(d == 0 ? 0 : AsNumber(args[0]->Eval(record)) / d);
            }
            case Neg: return Value::OfNumber(-AsNumber(args[0]->Eval(record)));
            case Length: return Value::OfNumber(static_cast<double>(SystemLength(AsText(args[0]->Eval(record)))));
            case Pos: {
                const std::string needle = AsText(args[0]->Eval(record));
                const std::string hay = AsText(args[1]->Eval(record));
                // An empty text is never found and gives 0, although std::string::find would
                // report it at the start.
                const std::size_t at = needle.empty() ? std::string::npos : hay.find(needle);
                if (at == std::string::npos) return Value::OfNumber(0);
                // The search runs on UTF-8 bytes, but the answer counts system code page bytes
                // from 1, so the part before the match is measured again. For 'c' in 'abc' the
                // match is at 2, the part before it has length 2, and the result is 3.
                return Value::OfNumber(static_cast<double>(SystemLength(hay.substr(0, at)) + 1));
            }
        }
        return {};
    }

    // Walks the links from the given record and reads the last step's field from the record
    // reached. A link without a record and a null cell both give the empty value of that last
    // field's type, so a comparison sees the same type either way.
    Value ReadField(const TKiroRecord& start) const {
        const TKiroRecord* record = &start;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            record = record->FollowLink(path[i].second);
            if (!record) return EmptyOf(path.back());
        }
        const int index = path.back().second;
        if (record->CellIsNull(index)) return EmptyOf(path.back());
        switch (path.back().first->Field(index).Type()) {
            case dtString:
            case dtMemo: return Value::OfText(record->ReadString(index));
            case dtBoolean: return Value::OfBoolean(record->ReadBoolean(index));
            default: return Value::OfNumber(record->ReadFloat(index));
        }
    }

    static Value EmptyOf(const std::pair<const TKiroTable*, int>& step) {
        switch (step.first->Field(step.second).Type()) {
            case dtString:
            case dtMemo: return Value::OfText("");
            case dtBoolean: return Value::OfBoolean(false);
            default: return Value::OfNumber(0);
        }
    }
};

namespace {

using Node = TKiroFilter::Node;

// Parsing, evaluating and freeing a filter recurse over its nesting and over
// its chains of operations ("a or b or c" leans left): deeper filters than
// these are refused, so that no filter text can exhaust the stack.
constexpr int kMaxNesting = 200;
// Nesting bounds the parser's own recursion; height bounds the recursion over the finished tree.
// Both are needed because a chain is parsed in a loop: "1+1+1" uses one level of nesting but
// builds a tree of height 3.
constexpr int kMaxHeight = 1000;
// A filter text shown in a message is cut after this many bytes.
constexpr std::size_t kShownTextLength = 80;

// The default kind is End, so a fresh token stands for the end of the text. For a quoted text,
// `text` holds the content without its outer quotes and with doubled quotes made single.
struct Token {
    enum Kind { End, Name, Number, Text, Symbol } kind = End;
    std::string text;
    double number = 0;
};

// Recursive descent with one method for each level of precedence. Each method starts with `token_`
// at the first token of its part and leaves it at the first token after that part. Errors leave by
// exception, and the nodes built so far are freed by their owners.
class FilterParser {
public:
    // Reads the first token at once, so a bad first character already throws here. The text is
    // held by reference and must outlive the parser.
    FilterParser(TKiroTable& table, const std::string& text) : table_(table), text_(text) { Next(); }

    std::unique_ptr<Node> ParseAll() {
        auto root = Expr();
        // Expr stops at the first token it cannot use. Without this check, "a = 1 b" would be
        // accepted and its tail ignored.
        if (token_.kind != Token::End) Fail("unexpected \"" + token_.text + "\"");
        return root;
    }
    // Set while field paths are resolved, so it is final only after ParseAll has returned.
    bool usesLinks = false;

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw EKiroError("Invalid filter \"" + ShownText() + "\": " + why);
    }
    std::string ShownText() const {
        if (text_.size() <= kShownTextLength) return text_;
        // The text is longer than the limit here, so the byte at `end` exists. If a two-byte
        // character takes bytes 79 and 80, the cut moves back to 79 and leaves that character out.
        std::size_t end = kShownTextLength;
        while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;  // whole characters
        return text_.substr(0, end) + "...";
    }

    // One level of nesting (a parenthesis, a function's argument, "not",
    // a sign) for as long as it lives.
    class Nesting {
    public:
        explicit Nesting(FilterParser& parser) : parser_(parser) {
            // When this throws, the destructor does not run and the count stays raised; that does
            // no harm, as the exception ends the parse.
            if (++parser_.depth_ > kMaxNesting)
                parser_.Fail("it nests more than " + std::to_string(kMaxNesting) + " levels deep");
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        FilterParser& parser_;
    };

    // Reads the next token into `token_`, replacing the current one, so callers take what they
    // need from it first. At the end of the text it leaves an End token, however often it is
    // called.
    void Next() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        token_ = Token{};
        if (pos_ >= text_.size()) return;
        const char c = text_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '~' ||
            static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t start = pos_;
            while (pos_ < text_.size()) {
                const unsigned char d = static_cast<unsigned char>(text_[pos_]);
                // Dots and tildes belong to the name, so a whole path such as "~Owner.Name"
                // arrives as one token and FieldPath splits it.
                if (std::isalnum(d) || d == '_' || d == '~' || d == '.' || d >= 0x80) ++pos_;
                else break;
            }
            token_.kind = Token::Name;
            token_.text = text_.substr(start, pos_ - start);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            const std::size_t start = pos_;
            pos_ = ScanKiroNumber(text_, pos_);
            token_.kind = Token::Number;
            token_.text = text_.substr(start, pos_ - start);
            const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, token_.number);
            // The conversion must use exactly the characters that were scanned; a number too large
            // for a double is refused here too.
            if (ec != std::errc() || end != text_.data() + pos_) Fail("\"" + token_.text + "\" is not a number");
        } else if (c == '\'') {
            ++pos_;
            std::string value;
            for (;;) {
                if (pos_ >= text_.size()) Fail("a text is not closed");
                if (text_[pos_] == '\'') {
                    // A doubled quote stands for one quote and does not close the text: 'it''s'
                    // gives it's.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        value += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                value += text_[pos_++];
            }
            token_.kind = Token::Text;
            token_.text = value;
        } else {
            // The two-character symbols are tried first; otherwise "<=" would be read as "<"
            // followed by "=".
            static const char* const two[] = {"<>", "<=", ">="};
            for (const char* s : two) {
                if (text_.compare(pos_, 2, s) == 0) {
                    token_.kind = Token::Symbol;
                    token_.text = s;
                    pos_ += 2;
                    return;
                }
            }
            if (std::string("=<>+-*/()[],").find(c) == std::string::npos) Fail("unexpected \"" + std::string(1, c) + "\"");
            token_.kind = Token::Symbol;
            token_.text = std::string(1, c);
            ++pos_;
        }
    }

    // The kind is checked too, so a quoted '=' or 'or' is never taken for an operator or keyword.
    bool IsSymbol(const char* s) const { return token_.kind == Token::Symbol && token_.text == s; }
    bool IsKeyword(const char* s) const { return token_.kind == Token::Name && KiroSameText(token_.text, s); }
    void Expect(const char* s) {
        if (!IsSymbol(s)) Fail(std::string("\"") + s + "\" expected" +
                               (token_.kind == Token::End ? " at the end" : " before \"" + token_.text + "\""));
        Next();
    }

    std::unique_ptr<Node> Make(Node::Kind kind, std::unique_ptr<Node> a = nullptr, std::unique_ptr<Node> b = nullptr) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        if (a) Adopt(*n, std::move(a));
        if (b) Adopt(*n, std::move(b));
        return n;
    }
    // Appends the child as the next operand and keeps the height at one more than that of the
    // tallest child. Since every child is attached here, no tree can grow past the limit: a sum of
    // 1000 constants passes, one of 1001 is refused.
    void Adopt(Node& parent, std::unique_ptr<Node> child) {
        parent.height = std::max(parent.height, child->height + 1);
        parent.args.push_back(std::move(child));
        if (parent.height > kMaxHeight)
            Fail("it chains more than " + std::to_string(kMaxHeight) + " operations");
    }

    std::unique_ptr<Node> Expr() {
        // The outermost expression takes a level as well, so 199 parentheses inside one another
        // are accepted and 200 are not.
        const Nesting nesting(*this);
        auto left = AndExpr();
        while (IsKeyword("or")) {
            Next();
            // The old `left` becomes the first operand of the new node, so "a or b or c" groups as
            // (a or b) or c. AndExpr does not touch `left`, so the order in which the two
            // arguments are evaluated does not matter.
            left = Make(Node::Or, std::move(left), AndExpr());
        }
        return left;
    }
    std::unique_ptr<Node> AndExpr() {
        auto left = NotExpr();
        while (IsKeyword("and")) {
            Next();
            left = Make(Node::And, std::move(left), NotExpr());
        }
        return left;
    }
    std::unique_ptr<Node> NotExpr() {
        if (IsKeyword("not")) {
            const Nesting nesting(*this);
            Next();
            // The operand is a whole comparison or another "not", so "not a = 1" means not (a =
            // 1).
            return Make(Node::Not, NotExpr());
        }
        return Comparison();
    }
    // Takes at most one comparison. In "a = b = c" the second "=" is left over and reported as
    // unexpected; a comparison can be an operand only inside parentheses.
    std::unique_ptr<Node> Comparison() {
        auto left = Sum();
        static const std::pair<const char*, Node::CmpOp> ops[] = {
            {"=", Node::Eq}, {"<>", Node::Ne}, {"<=", Node::Le}, {">=", Node::Ge}, {"<", Node::Lt}, {">", Node::Gt}};
        for (const auto& [symbol, op] : ops) {
            if (IsSymbol(symbol)) {
                Next();
                auto n = Make(Node::Cmp, std::move(left), Sum());
                n->op = op;
                return n;
            }
        }
        if (IsKeyword("in")) {
            Next();
            Expect("[");
            // The value sought must go in first, because Eval takes the first operand as the left
            // side and the others as the list.
            auto n = Make(Node::In, std::move(left));
            if (!IsSymbol("]")) {
                Adopt(*n, Sum());
                while (IsSymbol(",")) {
                    Next();
                    Adopt(*n, Sum());
                }
            }
            Expect("]");
            return n;
        }
        return left;
    }
    // Groups from the left, as Product does: 10 - 4 - 3 is (10 - 4) - 3 = 3, and 8 / 4 / 2 is 1.
    std::unique_ptr<Node> Sum() {
        auto left = Product();
        for (;;) {
            if (IsSymbol("+")) { Next(); left = Make(Node::Add, std::move(left), Product()); }
            else if (IsSymbol("-")) { Next(); left = Make(Node::Sub, std::move(left), Product()); }
            else return left;
        }
    }
    std::unique_ptr<Node> Product() {
        auto left = Unary();
        for (;;) {
            if (IsSymbol("*")) { Next(); left = Make(Node::Mul, std::move(left), Unary()); }
            else if (IsSymbol("/")) { Next(); left = Make(Node::Div, std::move(left), Unary()); }
            else return left;
        }
    }
    std::unique_ptr<Node> Unary() {
        if (IsSymbol("-")) {
            const Nesting nesting(*this);
            Next();
            // The sign binds tighter than "*" and "/": -2 * 3 is (-2) * 3. The recursion accepts
            // repeated signs, each of which costs a level of nesting.
            return Make(Node::Neg, Unary());
        }
        return Primary();
    }
    std::unique_ptr<Node> Primary() {
        if (token_.kind == Token::Number) {
            auto n = Make(Node::Constant);
            n->constant = Value::OfNumber(token_.number);
            Next();
            return n;
        }
        if (token_.kind == Token::Text) {
            auto n = Make(Node::Constant);
            n->constant = Value::OfText(token_.text);
            Next();
            return n;
        }
        if (IsSymbol("(")) {
            Next();
            auto n = Expr();
            Expect(")");
            return n;
        }
        if (token_.kind != Token::Name) {
            Fail(token_.kind == Token::End ? "the text ends too early" : "unexpected \"" + token_.text + "\"");
        }
        if (IsKeyword("true") || IsKeyword("false")) {
            auto n = Make(Node::Constant);
            n->constant = Value::OfBoolean(IsKeyword("true"));
            Next();
            return n;
        }
        // The name is copied because Next overwrites the token. Only the token after it tells a
        // function from a field, so a field named Length can still be read when no parenthesis
        // follows.
        const std::string name = token_.text;
        Next();
        if (IsSymbol("(")) {
            Next();
            if (KiroSameText(name, "Length")) {
                auto n = Make(Node::Length, Expr());
                Expect(")");
                return n;
            }
            if (KiroSameText(name, "Pos")) {
                auto n = Make(Node::Pos, Expr());
                Expect(",");
                Adopt(*n, Expr());
                Expect(")");
                return n;
            }
            Fail("unknown function \"" + name + "\"");
        }
        return FieldPath(name);
    }

    // Resolves a path step by step, starting at the filter's table. In "~Owner.Name", Owner is
    // looked up there and must be a link field, then Name is looked up in the table it links to. A
    // tilde on the last step is allowed but follows nothing: "~Owner" alone reads the link field
    // itself and does not set `usesLinks`.
    std::unique_ptr<Node> FieldPath(const std::string& path) {
        auto n = Make(Node::Field);
        const TKiroTable* table = &table_;
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = path.find('.', start);
            std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            const bool link = !step.empty() && step[0] == '~';
            if (link) step.erase(0, 1);
            if (step.empty()) Fail("a field name is missing in \"" + path + "\"");
            // A link may have given no table in the round before; this must be tested before the
            // table is asked for the field.
            if (!table) Fail("\"" + path + "\" leads to no table");
            const int index = table->FieldIndex(step);
            if (index < 0) Fail("unknown field \"" + step + "\" in table \"" + table->Name() + "\"");
            n->path.emplace_back(table, index);
            if (dot == std::string::npos) break;
            if (!link || table->Field(index).Kind() != fkLink) Fail("\"" + step + "\" in \"" + path + "\" is no link (write ~" + step + ")");
            table = table->LinkedTable(index);
            usesLinks = true;
            start = dot + 1;
        }
        return n;
    }

    TKiroTable& table_;
    const std::string& text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Token token_;
};

}  // namespace

// Defined here, where Node is complete: the header only declares it, and unique_ptr needs the full
// type to delete the tree.
TKiroFilter::~TKiroFilter() = default;

std::unique_ptr<TKiroFilter> TKiroFilter::Compile(TKiroTable& table, const std::string& text) {
    FilterParser parser(table, text);
    // The constructor is private, so std::make_unique cannot be used. If parsing throws, the
    // half-made filter is freed with this pointer.
    std::unique_ptr<TKiroFilter> filter(new TKiroFilter);
    filter->root_ = parser.ParseAll();
    filter->usesLinks_ = parser.usesLinks;
    return filter;
}

// The root need not be a comparison: a filter that is just a number field matches where it is not
// 0, and a text field where it is not empty.
bool TKiroFilter::Matches(const TKiroRecord& record) const { return IsTrue(root_->Eval(record)); }
