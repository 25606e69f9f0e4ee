#pragma once
// Scoped forms of a model's brackets: a transaction that commits when its
// body ends and rolls back when it fails, and the update and batch brackets
// closed on every path.

#include <exception>
#include <utility>

#include "KiroIntf.h"

namespace kiro_detail {

// A rollback that fails must not replace the failure that caused it: the
// caller is told why the body failed, not why the undo did.
inline void RollbackKeepingCause(IKiroModel* model) noexcept {
    try {
        if (model->InTransaction()) model->Rollback();
    } catch (...) {
    }
}

}  // namespace kiro_detail

// Runs `body` in a transaction of `model`: committed when it returns, rolled
// back when it throws (the exception goes on). Inside an outer transaction
// the outer rollback still undoes what was committed here.
template <class Body>
void RunInTransaction(IKiroModel* model, Body&& body) {
    model->StartTransaction();
    try {
        std::forward<Body>(body)();
    } catch (...) {
        kiro_detail::RollbackKeepingCause(model);
        throw;
    }
    model->Commit();
}

// As RunInTransaction, for a body that answers whether its changes are to be
// kept: a false answer rolls back, and is returned.
template <class Body>
bool RunInTransactionIf(IKiroModel* model, Body&& body) {
    model->StartTransaction();
    bool keep = false;
    try {
        keep = std::forward<Body>(body)();
    } catch (...) {
        kiro_detail::RollbackKeepingCause(model);
        throw;
    }
    if (keep) model->Commit();
    else model->Rollback();
    return keep;
}

// Opens one of a model's nesting brackets for the life of the guard. A
// failure to close it is reported, except while another exception is on its
// way out (that one is the cause worth keeping).
template <void (IKiroModel::*Begin)(), void (IKiroModel::*End)()>
class TKiroBracketGuard {
public:
    explicit TKiroBracketGuard(IKiroModel* model) : model_(model), unwinding_(std::uncaught_exceptions()) {
        (model_->*Begin)();
    }
    ~TKiroBracketGuard() noexcept(false) {
        if (std::uncaught_exceptions() > unwinding_) {
            try {
                (model_->*End)();
            } catch (...) {
            }
        } else {
            (model_->*End)();
        }
    }
    TKiroBracketGuard(const TKiroBracketGuard&) = delete;
    TKiroBracketGuard& operator=(const TKiroBracketGuard&) = delete;

private:
    IKiroModel* model_;
    int unwinding_;
};

using TKiroUpdateGuard = TKiroBracketGuard<&IKiroModel::BeginUpdate, &IKiroModel::EndUpdate>;
using TKiroBatchGuard = TKiroBracketGuard<&IKiroModel::BeginBatch, &IKiroModel::EndBatch>;
