#pragma once
// A small evaluator of Boolean expressions: the operators and, or, not,
// parentheses and variables named by letters (case-insensitive keywords).
// The host of the evaluator supplies variable types and values through two
// callbacks. An expression text is parsed once when it is set; evaluating
// it again reuses the parsed form.
//
//   TVelaExprParser parser;
//   parser.SetOnGetVariableType([](const std::string&) { return evtBoolean; });
//   parser.SetOnGetVariableValue([](const std::string& name, TVelaExprValue& v) {
//       v.SetAsBoolean(name == "A");
//   });
//   parser.SetExpression("A and not (B or C)");
//   parser.Evaluate();
//   bool result = parser.ResultAsBoolean();

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Type code of a Boolean variable.
constexpr int evtBoolean = 13;

class EVelaExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of a variable or of the whole expression.
class TVelaExprValue {
public:
    bool AsBoolean() const { return value_; }
    void SetAsBoolean(bool value) {
        value_ = value;
        assigned_ = true;
    }
    bool Assigned() const { return assigned_; }

private:
    bool value_ = false;
    bool assigned_ = false;
};

// A parsed expression whose variables were numbered once, for evaluating it
// over many rows without a name or a callback per variable: Evaluate asks
// valueOf(slot) for each variable it reaches, in the order and with the short
// cuts of TVelaExprParser::Evaluate, and raises the errors Evaluate would
// raise where it would raise them.
class TVelaBoundExpr {
public:
    template <class TValueOf>
    bool Evaluate(TValueOf&& valueOf) const {
        if (nodes_.empty()) throw EVelaExprError(error_);
        // The variables in the order the tree asks them, each step naming
        // the step that follows its true and its false value.
        for (int at = entry_;;) {
            if (at < 0) return at == kTrue;
            const TStep& step = steps_[static_cast<std::size_t>(at)];
            if (step.Fail) throw EVelaExprError(failures_[static_cast<std::size_t>(step.Slot)]);
            at = valueOf(step.Slot) ? step.IfTrue : step.IfFalse;
        }
    }

private:
    friend class TVelaExprParser;
    struct TNode {
        enum class TKind : unsigned char { Variable, Not, And, Or, Fail };
        TKind Kind = TKind::Variable;
        int Slot = 0;  // the variable's slot, or the index of a Fail's message
        std::size_t Left = 0;
        std::size_t Right = 0;
    };
    // A variable asked (or a failure reached) on the way through the tree:
    // and and or ask their right side only when the left one does not
    // decide, not swaps the ways on.
    struct TStep {
        int Slot = 0;
        bool Fail = false;
        int IfTrue = kTrue;
        int IfFalse = kFalse;
    };
    static constexpr int kTrue = -1;
    static constexpr int kFalse = -2;

    // Lays out the steps of node `index` that lead on to ifTrue or ifFalse;
    // the index of its first step.
    int Lay(std::size_t index, int ifTrue, int ifFalse);

    // Children before their parent; the root last.
    std::vector<TNode> nodes_;
    std::vector<TStep> steps_;
    int entry_ = kFalse;
    std::vector<std::string> failures_;
    std::string error_;  // why there is no expression to evaluate
};

class TVelaExprParser {
public:
    using TGetVariableType = std::function<int(const std::string& name)>;
    using TGetVariableValue = std::function<void(const std::string& name, TVelaExprValue& value)>;

    TVelaExprParser();
    ~TVelaExprParser();
    TVelaExprParser(const TVelaExprParser&) = delete;
    TVelaExprParser& operator=(const TVelaExprParser&) = delete;

    void SetOnGetVariableType(TGetVariableType handler) { onGetVariableType_ = std::move(handler); }
    void SetOnGetVariableValue(TGetVariableValue handler) { onGetVariableValue_ = std::move(handler); }

    const std::string& Expression() const { return expression_; }
    // Parses the text; a text that does not parse raises EVelaExprError
    // naming it. The text is kept either way, and Evaluate raises the same
    // error until another text is set.
    void SetExpression(const std::string& text);

    // Evaluates the parsed expression, asking the callbacks for every
    // variable it reaches (and and or stop as soon as the result is known).
    void Evaluate();
    // The parsed expression with its variables numbered: slotOf(name) is
    // asked once for each variable name as written, and the type callback
    // once for each name (a variable that is not Boolean raises its error
    // when the bound expression reaches it). Without a parsed expression the
    // bound one raises what Evaluate raises.
    TVelaBoundExpr Bind(const std::function<int(const std::string& name)>& slotOf) const;

    bool ResultAsBoolean() const { return result_.AsBoolean(); }
    const TVelaExprValue& Result() const { return result_; }

    struct TNode;

private:
    struct TBindState;
    bool EvaluateNode(const TNode& node);
    // Lays the node out in bound after its children; its index there.
    std::size_t BindNode(const TNode& node, TVelaBoundExpr& bound, TBindState& state) const;

    std::string expression_;
    std::unique_ptr<TNode> root_;
    std::string parseError_;
    TVelaExprValue result_;
    TGetVariableType onGetVariableType_;
    TGetVariableValue onGetVariableValue_;
};
