#pragma once
// Filter texts of views, compiled against one table.
//
// Grammar (keywords without regard to case):
//   expr    := and ("or" and)*
//   and     := not ("and" not)*
//   not     := "not" not | compare
//   compare := sum [("=" | "<>" | "<" | ">" | "<=" | ">=") sum | "in" "[" [sum ("," sum)*] "]"]
//   sum     := product (("+" | "-") product)*
//   product := unary (("*" | "/") unary)*
//   unary   := "-" unary | primary
//   primary := number | 'text' ('' inside for a quote) | True | False
//            | "(" expr ")" | Length "(" expr ")" | Pos "(" expr "," expr ")"
//            | path
//   path    := ["~"]name ("." ["~"]name)*   each step before the last follows a link field
// A field that is null compares as its type's empty value (0, "", False).
// Texts compare exactly; a text compared with a number compares as a number
// when it is one. Length and Pos count a character outside ASCII as two, as
// the texts have in the system code page.

#include <memory>
#include <string>

class TKiroTable;
class TKiroRecord;

class TKiroFilter {
public:
    struct Node;
    // Compiles `text` for `table`; a text that does not parse, or names a
    // field the table lacks, is an EKiroError naming the text.
    static std::unique_ptr<TKiroFilter> Compile(TKiroTable& table, const std::string& text);
    ~TKiroFilter();

    bool Matches(const TKiroRecord& record) const;
    // Whether the filter reads other tables through links.
    bool UsesLinks() const { return usesLinks_; }

private:
    TKiroFilter() = default;
    std::unique_ptr<Node> root_;
    bool usesLinks_ = false;
};
