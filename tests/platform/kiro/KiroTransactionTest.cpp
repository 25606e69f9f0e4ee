// The scoped transaction and bracket helpers of the data platform.

#include <gtest/gtest.h>

#include <stdexcept>

#include "KiroModel.h"
#include "KiroTestModel.h"
#include "KiroTransaction.h"

namespace {

// GoogleTest builds the fixture anew for each test, so a code written in one test is not carried
// into the next through these members. The model is declared before the table because members are
// initialised in that order and the table is looked up in the model.
struct TTransactionFixture : ::testing::Test {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    // The record is found again by its identifier on each call, so a check after a rollback reads
    // what the table holds then, not a record kept from before.
    std::string Code(std::int64_t id) { return items->FindRecord(id)->GetAsString("Code"); }
    void Write(std::int64_t id, const char* code) { items->FindRecord(id)->SetAsString("Code", code); }
};

TEST_F(TTransactionFixture, CommitsWhenTheBodyReturnsAndRollsBackAndRethrowsWhenItThrows) {
    RunInTransaction(model.Get(), [&] { Write(1, "kept"); });
    EXPECT_EQ(Code(1), "kept");
    EXPECT_FALSE(model->InTransaction());

    // Taken after the first run has committed, so the rollback below must come back to a model
    // where record 1 reads "kept", not to its starting code.
    const std::string before = DumpKiroModel(model.Get());
    try {
        RunInTransaction(model.Get(), [&] {
            Write(1, "undone");
            // A deletion beside the write makes the rollback bring back a record as well as a
            // value.
            items->Delete(0);
            throw std::runtime_error("the cause");
        });
        FAIL() << "the failure was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the cause");
    }
    EXPECT_EQ(DumpKiroModel(model.Get()), before);
    EXPECT_FALSE(model->InTransaction());
}

TEST_F(TTransactionFixture, AFailingRollbackDoesNotHideTheCause) {
    // The body closed the transaction itself, so there is nothing left to
    // undo: the caller still learns why the body failed.
    try {
        RunInTransaction(model.Get(), [&] {
            model->Rollback();
            throw std::runtime_error("the cause");
        });
        FAIL() << "the failure was swallowed";
    } catch (const std::exception& e) {
        // The handler takes any standard exception, so an error from the rollback that replaced
        // the cause would end up here and fail on its text.
        EXPECT_STREQ(e.what(), "the cause");
    }
}

TEST_F(TTransactionFixture, NestedRunsUndoOnlyTheirOwnChangesAndTheOuterFailureUndoesAll) {
    RunInTransaction(model.Get(), [&] {
        Write(1, "outer");
        // The inner exception is caught inside the outer body, which then returns normally and
        // commits "outer".
        EXPECT_THROW(RunInTransaction(model.Get(),
                                      [&] {
                                          Write(2, "inner");
                                          throw std::runtime_error("inner");
                                      }),
                     std::runtime_error);
        EXPECT_TRUE(model->InTransaction());
        EXPECT_EQ(Code(2), "010101001");
    });
    EXPECT_EQ(Code(1), "outer");

    EXPECT_THROW(RunInTransaction(model.Get(),
                                  [&] {
                                      // The inner commit holds only within the outer transaction:
                                      // the throw after it takes record 2 back to "010101001".
                                      RunInTransaction(model.Get(), [&] { Write(2, "inner committed"); });
                                      throw std::runtime_error("outer");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(Code(2), "010101001");
    EXPECT_FALSE(model->InTransaction());
}

TEST_F(TTransactionFixture, AConditionalRunKeepsChangesOnlyWhenTheBodySaysSo) {
    EXPECT_FALSE(RunInTransactionIf(model.Get(), [&] {
        Write(1, "refused");
        return false;
    }));
    EXPECT_EQ(Code(1), "010101001001");
    EXPECT_TRUE(RunInTransactionIf(model.Get(), [&] {
        Write(1, "accepted");
        return true;
    }));
    EXPECT_EQ(Code(1), "accepted");
    // The body only throws, so without the written return type it would be deduced as void and
    // give no answer to test.
    EXPECT_THROW(RunInTransactionIf(model.Get(), [&]() -> bool { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(model->InTransaction());
}

TEST_F(TTransactionFixture, BracketGuardsNestAndCloseOnEveryPath) {
    {
        TKiroUpdateGuard outer(model.Get());
        {
            TKiroUpdateGuard inner(model.Get());
        }
        EXPECT_TRUE(model->IsUpdating());
    }
    EXPECT_FALSE(model->IsUpdating());

    // The exception leaves the transaction first, then unwinding closes the batch and after it the
    // update, the reverse of their opening.
    EXPECT_THROW(
        {
            TKiroUpdateGuard update(model.Get());
            TKiroBatchGuard batch(model.Get());
            EXPECT_TRUE(model->IsInBatch());
            RunInTransaction(model.Get(), [] { throw std::runtime_error("x"); });
        },
        std::runtime_error);
    EXPECT_FALSE(model->IsUpdating());
    EXPECT_FALSE(model->IsInBatch());

    // A bracket closed behind the guard's back is an error when nothing else
    // is failing.
    EXPECT_THROW(
        {
            TKiroUpdateGuard update(model.Get());
            model->EndUpdate();
        },
        EKiroError);
}

}  // namespace
