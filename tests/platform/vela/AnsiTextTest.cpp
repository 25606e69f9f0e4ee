/*
 * Checks the bytes UTF-8 text takes in a double-byte code page: "m2 工程量" is three single bytes
 * plus three pairs, nine.
 */
#include "VelaAnsiText.h"

#include <gtest/gtest.h>

TEST(AnsiByteLength, CountsBytesOfTheSystemCodePage) {
    EXPECT_EQ(AnsiByteLength(""), 0u);
    EXPECT_EQ(AnsiByteLength("Code"), 4u);
    EXPECT_EQ(AnsiByteLength("项目编码"), 8u);           // 12 bytes of UTF-8
    EXPECT_EQ(AnsiByteLength("m2 工程量"), 9u);
    EXPECT_EQ(AnsiByteLength("\xe3\x80\x80"), 2u);       // the full-width blank
    EXPECT_EQ(AnsiByteLength("１２"), 4u);               // full-width digits
}
