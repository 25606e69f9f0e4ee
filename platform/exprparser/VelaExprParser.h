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
    bool ResultAsBoolean() const { return result_.AsBoolean(); }
    const TVelaExprValue& Result() const { return result_; }

    struct TNode;

private:
    bool EvaluateNode(const TNode& node);

    std::string expression_;
    std::unique_ptr<TNode> root_;
    std::string parseError_;
    TVelaExprValue result_;
    TGetVariableType onGetVariableType_;
    TGetVariableValue onGetVariableValue_;
};
