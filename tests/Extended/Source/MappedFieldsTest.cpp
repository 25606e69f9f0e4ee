/*
 * Checks who frees a mapped field, how a list finds a field by name, and which calls on fields,
 * lists and records are refused. NewField takes the address of a flag, which the tests read after
 * a removal or after a list has left its scope to see whether the field is gone. Each flag is
 * declared before the list that owns the field, because it is set while the field dies.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "GridAssert.h"
#include "GridFixtures.h"
#include "MappedFields.h"


TEST(MappedFields, OwningListFreesFieldsAndTheirRules) {
    bool freed1 = false, freed2 = false;
    {
        TMappedFields fields;
        EXPECT_TRUE(fields.OwnsObjects());
        fields.Add(NewField("单价", "", &freed1));
        fields.Add(NewField("数量", "", &freed2));
        TMappedField* second = fields.Items(1);
        // From here on second points to a freed field, so only the flag may be looked at.
        EXPECT_TRUE(fields.Remove(second));
        EXPECT_TRUE(freed2) << "removing from the owning list frees the field";
        EXPECT_FALSE(freed1);
        EXPECT_EQ(fields.Count(), 1);
    }
    EXPECT_TRUE(freed1);
}

TEST(MappedFields, ReferenceListLeavesFieldsAlive) {
    bool freed = false;
    TMappedFields owner;
    owner.Add(NewField("单价", "", &freed));
    TMappedField* field = owner.Items(0);
    {
        TRefMappedFields refs;
        EXPECT_FALSE(refs.OwnsObjects());
        refs.Add(field);
        // The list takes the same pointer twice, so the Remove below brings the count from 2 to 1.
        refs.Add(field);
        EXPECT_TRUE(refs.Contains(field));
        EXPECT_TRUE(refs.Remove(field));
        EXPECT_EQ(refs.Count(), 1) << "only the first occurrence goes";
        refs.Clear();
        EXPECT_EQ(refs.Count(), 0);
    }
    EXPECT_FALSE(freed);
    EXPECT_EQ(owner.Items(0)->Name, "单价");
}

TEST(MappedFields, HasFieldNamedIgnoresCaseAsAUserWould) {
    struct Case {
        const char* fieldName;
        const char* asked;
        bool found;
    };
    // Case folding has to reach past ASCII, to full-width letters and Ä, while a leading blank
    // still makes a different name.
    const Case cases[] = {
        {"Price", "PRICE", true},       {"项目编码", "项目编码", true}, {"ＢＯＱ", "ｂｏｑ", true},
        {"Ärger", "ärger", true},       {"Price", "Prices", false},    {"项目编码", "项目名称", false},
        {"Price", " Price", false},
    };
    for (const Case& c : cases) {
        bool freed = false;
        TMappedFields fields;
        fields.Add(NewField(c.fieldName, "", &freed));
        EXPECT_EQ(fields.HasFieldNamed(c.asked), c.found) << c.fieldName << " / " << c.asked;
    }
}

TEST(MappedFields, ErrorsOfFieldsAndLists) {
    EXPECT_THROW(TMappedField(TRuleReference<IMapFieldRule>()), EGridAssertion);
    TMappedFields fields;
    EXPECT_THROW(fields.Items(0), std::out_of_range);
    TMappedRecords records;
    EXPECT_THROW(records.Items(-1), std::out_of_range);
    EXPECT_FALSE(fields.Remove(nullptr));
}

TEST(MappedRecords, NamesAreTrimmedAndMustNotHoldCommas) {
    TMappedRecord record;
    record.SetName("  清单项 \t");
    EXPECT_EQ(record.Name(), "清单项");
    // The comma has to be found before the new name is stored, or the old one would be lost.
    EXPECT_THROW(record.SetName("A,B"), EGridAssertion);
    EXPECT_EQ(record.Name(), "清单项") << "a refused name changes nothing";
}
