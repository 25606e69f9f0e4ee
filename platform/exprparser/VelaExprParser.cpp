/*
 * Reads Boolean expressions made of names, and, or, not and parentheses, and evaluates them in two
 * ways. SetExpression cuts the text into tokens and builds a tree, which both ways start from.
 * Evaluate walks that tree and asks the handlers for each variable it reaches, while Bind turns it
 * into a flat list of steps, each naming where to go on true and on false. A text that fails to
 * parse leaves no tree but keeps its message, which Evaluate throws and Bind stores in its result.
 */
#include "VelaExprParser.h"

#include <cctype>
#include <map>
#include <vector>

#include "VelaText.h"

// Not uses Left alone, And and Or use both sides, and a variable has neither. Each node owns its
// operands, so destroying the root destroys the tree recursively.
struct TVelaExprParser::TNode {
    enum class TKind { Variable, Not, And, Or };
    TKind Kind = TKind::Variable;
    std::string Name;  // of a variable
    std::unique_ptr<TNode> Left;
    std::unique_ptr<TNode> Right;
};

namespace {

using TNode = TVelaExprParser::TNode;

// Deeper nesting or longer chains than these are refused: evaluation and
// destruction of the tree recurse over it.
constexpr int kMaxNesting = 200;
// Nesting alone does not bound the tree's depth: "a and b and c" has no nesting, yet each further
// operator puts another level on top of the left side.
constexpr int kMaxOperators = 10000;

// Text is filled for words only. Position is the 0-based byte offset in the expression, kept for
// error messages.
struct TToken {
    enum class TKind { Name, And, Or, Not, Open, Close, End };
    TKind Kind = TToken::TKind::End;
    std::string Text;
    std::size_t Position = 0;
};

// The cast is needed because std::isalpha is undefined for negative values, which a plain char may
// hold for bytes above 127.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsNamePart(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Kept apart from EVelaExprError so that SetExpression can add the expression and the position
// before the error reaches the caller.
class TExprSyntaxError : public std::runtime_error {
public:
    TExprSyntaxError(const std::string& what, std::size_t position)
        : std::runtime_error(what), position_(position) {}
    std::size_t Position() const { return position_; }

private:
    std::size_t position_;
};

std::vector<TToken> Tokenize(const std::string& text) {
    std::vector<TToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Skips control characters such as tabs and line breaks along with spaces.
        if (static_cast<unsigned char>(c) <= ' ') {
            ++i;
            continue;
        }
        TToken token;
        token.Position = i;
        if (c == '(') {
            token.Kind = TToken::TKind::Open;
            ++i;
        } else if (c == ')') {
            token.Kind = TToken::TKind::Close;
            ++i;
        } else if (IsNameStart(c)) {
            std::size_t end = i;
            while (end < text.size() && IsNamePart(text[end])) ++end;
            token.Text = text.substr(i, end - i);
            // The whole word is taken before it is compared, so "AND" is an operator but "android"
            // a name. The token keeps the spelling of the text, which the handlers receive.
            const std::string word = LowerCaseAscii(token.Text);
            token.Kind = word == "and"   ? TToken::TKind::And
                         : word == "or"  ? TToken::TKind::Or
                         : word == "not" ? TToken::TKind::Not
                                         : TToken::TKind::Name;
            i = end;
        } else {
            throw TExprSyntaxError(std::string("unexpected character '") + c + "'", i);
        }
        tokens.push_back(std::move(token));
    }
    // The closing End token lets the reader look at the next token without a bounds check, and
    // places errors at the end of the text.
    TToken end;
    end.Position = text.size();
    tokens.push_back(end);
    return tokens;
}

// Recursive descent: or binds weakest, then and, then not.
class TExprReader {
public:
    explicit TExprReader(std::vector<TToken> tokens) : tokens_(std::move(tokens)) {}

    std::unique_ptr<TNode> ReadAll() {
        auto node = ReadOr(0);
        // Text left over after a complete expression, such as the "b" in "a b" or a stray ")", is
        // an error.
        if (Peek().Kind != TToken::TKind::End) throw TExprSyntaxError("unexpected text", Peek().Position);
        return node;
    }

private:
    const TToken& Peek() const { return tokens_[pos_]; }
    // Never steps past the list: the End token is taken only in ReadPrimary, which then throws.
    const TToken& Take() { return tokens_[pos_++]; }

    std::unique_ptr<TNode> Binary(TNode::TKind kind, std::unique_ptr<TNode> left,
                                  std::unique_ptr<TNode> right) {
        // Counts over the whole expression, together with the nots, not per level.
        if (++operators_ > kMaxOperators) throw TExprSyntaxError("expression too long", Peek().Position);
        auto node = std::make_unique<TNode>();
        node->Kind = kind;
        node->Left = std::move(left);
        node->Right = std::move(right);
        return node;
    }

    // Each operand is a whole run of ands, so "a or b and c" becomes a or (b and c). Chains group
    // to the left: "a or b or c" is (a or b) or c.
    std::unique_ptr<TNode> ReadOr(int depth) {
        auto left = ReadAnd(depth);
        while (Peek().Kind == TToken::TKind::Or) {
            Take();
            left = Binary(TNode::TKind::Or, std::move(left), ReadAnd(depth));
        }
        return left;
    }

    std::unique_ptr<TNode> ReadAnd(int depth) {
        auto left = ReadNot(depth);
        while (Peek().Kind == TToken::TKind::And) {
            Take();
            left = Binary(TNode::TKind::And, std::move(left), ReadNot(depth));
        }
        return left;
    }

    std::unique_ptr<TNode> ReadNot(int depth) {
        // Nested nots and parentheses both come through here one level deeper, so this one test
        // limits both; depth 200 passes and 201 is refused.
        if (depth > kMaxNesting) throw TExprSyntaxError("expression nested too deeply", Peek().Position);
        if (Peek().Kind == TToken::TKind::Not) {
            Take();
            if (++operators_ > kMaxOperators) throw TExprSyntaxError("expression too long", Peek().Position);
            auto node = std::make_unique<TNode>();
            node->Kind = TNode::TKind::Not;
            // The operand is another not or a primary, never an and, so "not a and b" means (not
            // a) and b.
            node->Left = ReadNot(depth + 1);
            return node;
        }
        return ReadPrimary(depth);
    }

    std::unique_ptr<TNode> ReadPrimary(int depth) {
        const TToken& token = Take();
        switch (token.Kind) {
            case TToken::TKind::Name: {
                auto node = std::make_unique<TNode>();
                node->Name = token.Text;
                return node;
            }
            case TToken::TKind::Open: {
                // Starts again at the weakest operator. Parentheses leave no node of their own;
                // they only shape the tree.
                auto node = ReadOr(depth + 1);
                if (Peek().Kind != TToken::TKind::Close)
                    throw TExprSyntaxError("')' expected", Peek().Position);
                Take();
                return node;
            }
            case TToken::TKind::End:
                throw TExprSyntaxError("unexpected end of expression", token.Position);
            // An operator or a ")" where a value should stand, as in "and a" or "()".
            default:
                throw TExprSyntaxError("operand expected", token.Position);
        }
    }

    std::vector<TToken> tokens_;
    std::size_t pos_ = 0;
    int operators_ = 0;
};

}  // namespace

TVelaExprParser::TVelaExprParser() = default;
TVelaExprParser::~TVelaExprParser() = default;

void TVelaExprParser::SetExpression(const std::string& text) {
    expression_ = text;
    // The old tree goes first, so after a failed parse nothing evaluates the previous expression
    // by mistake.
    root_.reset();
    parseError_.clear();
    try {
        root_ = TExprReader(Tokenize(text)).ReadAll();
    } catch (const TExprSyntaxError& e) {
        // Positions are told counting from 1: in "a & b" the "&" has offset 2 and is reported at
        // position 3.
        parseError_ = "Cannot parse the expression \"" + text + "\": " + e.what() + " at position " +
                      std::to_string(e.Position() + 1);
        throw EVelaExprError(parseError_);
    }
}

// The slot of each variable name bound so far, or the index of its
// failure (a variable that is not Boolean).
struct TVelaExprParser::TBindState {
    // A reference to the caller's function, so this state must not outlive the Bind call.
    const std::function<int(const std::string&)>& slotOf;
    std::map<std::string, TVelaBoundExpr::TNode> variables;
};

// Does not throw for a missing or unparsable expression; the bound result carries the message
// instead.
TVelaBoundExpr TVelaExprParser::Bind(const std::function<int(const std::string& name)>& slotOf) const {
    TVelaBoundExpr bound;
    if (!root_) {
        bound.error_ = parseError_.empty() ? "There is no expression to evaluate" : parseError_;
        return bound;
    }
    TBindState state{slotOf, {}};
    BindNode(*root_, bound, state);
    // Operands are stored before their operator, so the root is the last node.
    bound.entry_ = bound.Lay(bound.nodes_.size() - 1, TVelaBoundExpr::kTrue, TVelaBoundExpr::kFalse);
    return bound;
}

// Returns the step at which the subtree starts. The right side is laid first, because the left
// side must know where to jump. For "a and b", b becomes step 0 with the two final exits, then a
// becomes step 1, going to step 0 on true and to the false exit otherwise; the entry is 1.
int TVelaBoundExpr::Lay(std::size_t index, int ifTrue, int ifFalse) {
    const TNode node = nodes_[index];
    switch (node.Kind) {
        // Takes no step of its own: swapping the two targets is the negation.
        case TNode::TKind::Not: return Lay(node.Left, ifFalse, ifTrue);
        case TNode::TKind::And: {
            const int right = Lay(node.Right, ifTrue, ifFalse);
            return Lay(node.Left, right, ifFalse);
        }
        case TNode::TKind::Or: {
            const int right = Lay(node.Right, ifTrue, ifFalse);
            return Lay(node.Left, ifTrue, right);
        }
        // Here Slot is the index of the failure's message, and the flag set to true tells it from
        // a variable's slot.
        case TNode::TKind::Fail: steps_.push_back(TStep{node.Slot, true, kTrue, kFalse}); break;
        case TNode::TKind::Variable: steps_.push_back(TStep{node.Slot, false, ifTrue, ifFalse}); break;
    }
    return static_cast<int>(steps_.size() - 1);
}

// Appends the operands before the node itself and returns the node's index, which its parent
// stores as Left or Right.
std::size_t TVelaExprParser::BindNode(const TNode& node, TVelaBoundExpr& bound, TBindState& state) const {
    using TKind = TVelaBoundExpr::TNode::TKind;
    TVelaBoundExpr::TNode laid;
    switch (node.Kind) {
        case TNode::TKind::Not:
            laid.Kind = TKind::Not;
            laid.Left = BindNode(*node.Left, bound, state);
            break;
        case TNode::TKind::And:
        case TNode::TKind::Or:
            laid.Kind = node.Kind == TNode::TKind::And ? TKind::And : TKind::Or;
            laid.Left = BindNode(*node.Left, bound, state);
            laid.Right = BindNode(*node.Right, bound, state);
            break;
        case TNode::TKind::Variable: {
            // A name is looked up by its exact spelling, so the type handler and `slotOf` are
            // asked once per distinct name however often it occurs.
            auto known = state.variables.find(node.Name);
            if (known == state.variables.end()) {
                TVelaBoundExpr::TNode variable;
                // Without a type handler the variable is taken to be Boolean. Otherwise a wrong
                // type is recorded, not thrown, so the rest of the expression is still bound.
                if (onGetVariableType_ && onGetVariableType_(node.Name) != evtBoolean) {
                    variable.Kind = TKind::Fail;
                    variable.Slot = static_cast<int>(bound.failures_.size());
                    bound.failures_.push_back("The variable " + node.Name + " of the expression \"" + expression_ +
                                              "\" is not Boolean");
                } else {
                    variable.Slot = state.slotOf(node.Name);
                }
                known = state.variables.emplace(node.Name, variable).first;
            }
            laid = known->second;
            break;
        }
    }
    bound.nodes_.push_back(laid);
    return bound.nodes_.size() - 1;
}

void TVelaExprParser::Evaluate() {
    if (!root_) {
        if (!parseError_.empty()) throw EVelaExprError(parseError_);
        throw EVelaExprError("There is no expression to evaluate");
    }
    TVelaExprValue result;
    result.SetAsBoolean(EvaluateNode(*root_));
    // Stored only after a full evaluation, so an error leaves the earlier result in place.
    result_ = result;
}

bool TVelaExprParser::EvaluateNode(const TNode& node) {
    switch (node.Kind) {
        case TNode::TKind::Not:
            return !EvaluateNode(*node.Left);
        case TNode::TKind::And:
            // The right side is not evaluated when the left decides. In "a and b" with a false,
            // the handlers are not asked about b, and an error in b stays unseen.
            return EvaluateNode(*node.Left) && EvaluateNode(*node.Right);
        case TNode::TKind::Or:
            return EvaluateNode(*node.Left) || EvaluateNode(*node.Right);
        case TNode::TKind::Variable:
            break;
    }
    // Asked at each occurrence reached, in every evaluation, whereas Bind asks once per name.
    if (onGetVariableType_ && onGetVariableType_(node.Name) != evtBoolean)
        throw EVelaExprError("The variable " + node.Name + " of the expression \"" + expression_ +
                             "\" is not Boolean");
    TVelaExprValue value;
    if (onGetVariableValue_) onGetVariableValue_(node.Name, value);
    if (!value.Assigned())
        throw EVelaExprError("The variable " + node.Name + " of the expression \"" + expression_ +
                             "\" has no value");
    return value.AsBoolean();
}
