/*
 * Checks a Boolean expression parser and its two ways of evaluating against each other. Evaluate
 * asks callbacks for the type and value of a variable by name; Bind first turns names into integer
 * slots and returns an expression that asks for values by slot. A helper installs callbacks that
 * answer from a string of true letters and records the names asked for, so tests can compare which
 * variables were read, and in what order, as well as the results. Parse and evaluation failures
 * arrive as EVelaExprError, whose text is partly checked too.
 */
#include "VelaExprParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

// Variables take their values from a string of letters: "AC" makes A and C
// true and every other letter false, whatever the case of the name.
class TLetterValues {
public:
    // The value callback captures this, so the helper has to stay alive and in place for as long
    // as the parser evaluates.
    explicit TLetterValues(TVelaExprParser& parser) {
        parser.SetOnGetVariableType([](const std::string&) { return evtBoolean; });
        parser.SetOnGetVariableValue([this](const std::string& name, TVelaExprValue& value) {
            asked.push_back(name);
            // Only the first letter of a name counts. The cast to unsigned char is needed because
            // toupper is undefined for negative char values.
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            value.SetAsBoolean(trueLetters.find(letter) != std::string::npos);
        });
    }
    std::string trueLetters;
    // Names in the order they were asked for. The list keeps growing, so a test clears it before
    // each evaluation it wants to look at alone.
    std::vector<std::string> asked;
};

struct TCase {
    const char* expression;
    const char* trueLetters;
    bool expected;
};

TEST(VelaExprParser, EvaluatesOperatorsWithPrecedence) {
    const TCase cases[] = {
        {"A", "A", true},
        {"A", "", false},
        {"A and B", "AB", true},
        {"A and B", "A", false},
        {"A or B", "B", true},
        {"A or B", "", false},
        {"not A", "", true},
        {"not A", "A", false},
        {"A or B and C", "A", true},       // and binds tighter than or
        {"(A or B) and C", "A", false},
        {"not A and B", "B", true},        // not binds tighter than and
        {"not (A and B)", "AB", false},
        {"not not A", "A", true},
        {"a AND b", "AB", true},           // keywords and variables in any case
        {"A Or NOT b", "B", false},
        {"((A))and(B)", "AB", true},
        {"A and B and C", "ABC", true},
        {"A and B and C", "AB", false},
    };
    for (const TCase& c : cases) {
        TVelaExprParser parser;
        TLetterValues values(parser);
        values.trueLetters = c.trueLetters;
        parser.SetExpression(c.expression);
        parser.Evaluate();
        EXPECT_EQ(parser.ResultAsBoolean(), c.expected) << c.expression << " with " << c.trueLetters;
        // The slot is the letter's distance from A, so "b" and "B" both become 1; the evaluation
        // below turns 1 back into "B".
        const TVelaBoundExpr bound = parser.Bind([](const std::string& name) {
            return std::toupper(static_cast<unsigned char>(name[0])) - 'A';
        });
        const std::string letters = c.trueLetters;
        EXPECT_EQ(bound.Evaluate([&](int slot) { return letters.find(static_cast<char>('A' + slot)) != std::string::npos; }),
                  c.expected)
            << "bound: " << c.expression << " with " << c.trueLetters;
    }
}

TEST(VelaExprParser, BoundExpressionAsksAndFailsAsEvaluate) {
    TVelaExprParser parser;
    TLetterValues values(parser);
    parser.SetExpression("(a or B) and not (A or c)");
    std::vector<std::string> named;
    const TVelaBoundExpr bound = parser.Bind([&](const std::string& name) {
        named.push_back(name);
        // Slots are 10, 20, 30 and 40 rather than plain indexes, so the bound expression must hand
        // back the number given here and cannot pass by using its own positions.
        return static_cast<int>(named.size()) * 10;
    });
    EXPECT_EQ(named, (std::vector<std::string>{"a", "B", "A", "c"}));  // each name as written, once
    // With no letter true, a and B settle the left side and the slots asked are 10 and 20. With
    // "A" they are 10 and 30, as each "or" stops at its first operand. "BC" needs all four.
    for (const char* trueLetters : {"", "A", "B", "BC", "AB"}) {
        values.trueLetters = trueLetters;
        values.asked.clear();
        parser.Evaluate();
        std::vector<int> asked;
        const bool result = bound.Evaluate([&](int slot) {
            asked.push_back(slot);
            // Slot 30 gives index 2, the name "A".
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(named[slot / 10 - 1][0])));
            return values.trueLetters.find(letter) != std::string::npos;
        });
        EXPECT_EQ(result, parser.ResultAsBoolean()) << trueLetters;
        std::vector<int> expected;
        // Turns the names Evaluate asked for into slots. The comparison is exact, so "a" becomes
        // 10 and "A" becomes 30.
        for (const std::string& name : values.asked)
            expected.push_back(static_cast<int>(std::find(named.begin(), named.end(), name) - named.begin() + 1) * 10);
        EXPECT_EQ(asked, expected) << trueLetters;
    }

    // A variable that is not Boolean fails when it is reached, not before.
    parser.SetOnGetVariableType([](const std::string& name) { return name == "B" ? 3 : evtBoolean; });
    parser.SetExpression("A or B");
    const TVelaBoundExpr typed = parser.Bind([](const std::string&) { return 0; });
    // With A true the "or" is settled and B is never reached; the second evaluation makes A false
    // and so runs into B's type.
    EXPECT_TRUE(typed.Evaluate([](int) { return true; }));
    try {
        typed.Evaluate([](int) { return false; });
        FAIL();
    } catch (const EVelaExprError& e) {
        EXPECT_STREQ(e.what(), "The variable B of the expression \"A or B\" is not Boolean");
    }

    // Without a parsed expression every evaluation fails as Evaluate does.
    TVelaExprParser empty;
    try {
        // Bind itself does not throw here: the failure is held back until the bound expression is
        // evaluated.
        empty.Bind([](const std::string&) { return 0; }).Evaluate([](int) { return true; });
        FAIL();
    } catch (const EVelaExprError& e) {
        EXPECT_STREQ(e.what(), "There is no expression to evaluate");
    }
    // A failed SetExpression replaces the valid "A or B" set earlier, so the binding below carries
    // the parse error and not the old expression.
    EXPECT_THROW(parser.SetExpression("A and"), EVelaExprError);
    const TVelaBoundExpr broken = parser.Bind([](const std::string&) { return 0; });
    // Evaluating twice shows that the stored error outlasts its first throw. Positions count from
    // 1: "A and" has five characters, so its end is position 6.
    for (int i = 0; i < 2; ++i) {
        try {
            broken.Evaluate([](int) { return true; });
            FAIL();
        } catch (const EVelaExprError& e) {
            EXPECT_STREQ(e.what(), "Cannot parse the expression \"A and\": unexpected end of expression at position 6");
        }
    }
}

TEST(VelaExprParser, BoundExpressionsAskAsEvaluateForEveryValue) {
    // Every combination of the values of A to I, over expressions that nest
    // and, or and not in every way, repeat a variable and name it in either
    // case: the same answer from the same variables asked in the same order.
    const char* expressions[] = {
        "A", "not A", "not not A", "A and B", "A or B", "not (A and B)", "not A or not B",
        "(A and B) or C or (D and E and F and G) or (I and H and E and F)",
        "A and (B or not (C and (D or E))) and not F", "not (A or (B and not C)) or (a and D)",
        "((A or B) and (C or D)) or not ((E and F) or (G and H and I))",
    };
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        TVelaExprParser parser;
        TLetterValues values(parser);
        parser.SetExpression(expression);
        std::vector<std::string> named;
        const TVelaBoundExpr bound = parser.Bind([&](const std::string& name) {
            named.push_back(name);
            return static_cast<int>(named.size() - 1);
        });
        // Each of the nine low bits stands for one letter, which gives 512 combinations: bits = 5
        // sets bits 0 and 2 and makes "AC".
        for (int bits = 0; bits < (1 << 9); ++bits) {
            values.trueLetters.clear();
            for (int k = 0; k < 9; ++k)
                if (bits & (1 << k)) values.trueLetters += static_cast<char>('A' + k);
            values.asked.clear();
            parser.Evaluate();
            std::vector<std::string> asked;
            const bool result = bound.Evaluate([&](int slot) {
                asked.push_back(named[static_cast<std::size_t>(slot)]);
                const char letter =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(named[static_cast<std::size_t>(slot)][0])));
                return values.trueLetters.find(letter) != std::string::npos;
            });
            // The assertions end the test at the first mismatch, so one wrong expression does not
            // report hundreds of combinations.
            ASSERT_EQ(result, parser.ResultAsBoolean()) << values.trueLetters;
            ASSERT_EQ(asked, values.asked) << values.trueLetters;
        }
    }
}

TEST(VelaExprParser, ReusesTheParsedTextWithNewValues) {
    TVelaExprParser parser;
    TLetterValues values(parser);
    parser.SetExpression("A and not B");
    values.trueLetters = "A";
    parser.Evaluate();
    EXPECT_TRUE(parser.ResultAsBoolean());
    // Only the values change between the two evaluations; the expression is not set again.
    values.trueLetters = "AB";
    parser.Evaluate();
    EXPECT_FALSE(parser.ResultAsBoolean());
    EXPECT_EQ(parser.Expression(), "A and not B");
}

TEST(VelaExprParser, StopsAsSoonAsTheResultIsKnown) {
    TVelaExprParser parser;
    TLetterValues values(parser);
    // A alone settles this, since "B and C" forms the right side of the "or". In the second
    // expression a false "a" settles the "and" before b is asked.
    parser.SetExpression("A or B and C");
    values.trueLetters = "A";
    parser.Evaluate();
    EXPECT_EQ(values.asked, (std::vector<std::string>{"A"}));
    values.asked.clear();
    parser.SetExpression("a and b");
    values.trueLetters = "";
    parser.Evaluate();
    EXPECT_EQ(values.asked, (std::vector<std::string>{"a"}));  // the name as written
}

TEST(VelaExprParser, ParseErrorsNameTheExpression) {
    // Among these are a missing operand, an unclosed parenthesis, two variables with no operator
    // between them, an unknown operator and empty parentheses.
    const char* bad[] = {"", "A and", "(A or B", "A B", "A & B", "not", "A or ()", ")"};
    for (const char* text : bad) {
        TVelaExprParser parser;
        TLetterValues values(parser);
        try {
            parser.SetExpression(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const EVelaExprError& e) {
            // The message must quote the text as given, which for the empty expression means a
            // bare pair of quotes.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + text + "\""), std::string::npos) << e.what();
        }
        // The failed text stays set and evaluating it fails the same way.
        EXPECT_EQ(parser.Expression(), text);
        EXPECT_THROW(parser.Evaluate(), EVelaExprError);
    }
}

TEST(VelaExprParser, RefusesRunawayNestingAndNonBooleanVariables) {
    TVelaExprParser parser;
    TLetterValues values(parser);
    // The parentheses balance, so depth is the only reason to refuse this. It has to end in an
    // ordinary exception and not in an exhausted stack.
    EXPECT_THROW(parser.SetExpression(std::string(5000, '(') + "A" + std::string(5000, ')')), EVelaExprError);

    parser.SetOnGetVariableType([](const std::string&) { return 3; });
    // Parsing succeeds whatever the type callback answers; the type matters only at evaluation.
    parser.SetExpression("A");
    EXPECT_THROW(parser.Evaluate(), EVelaExprError);

    TVelaExprParser silent;  // a value callback that sets nothing
    silent.SetOnGetVariableValue([](const std::string&, TVelaExprValue&) {});
    silent.SetExpression("A");
    EXPECT_THROW(silent.Evaluate(), EVelaExprError);
}

}  // namespace
