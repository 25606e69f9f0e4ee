#pragma once
// The steel-adjustment norm items of a project: every norm-item title that
// uses steel in a formwork norm item holds one norm item of the project's
// norm library that adjusts the steel quantity to the actual one. The second
// build brings them in line after each import that can change norm items.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "KiroIntf.h"
#include "Lumo4Business.h"
#include "PavoIntf.h"

// A business rule that cannot run on the project as it stands.
class EBusinessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLumo4SetSteelAdjustNormItemImpl {
public:
    // Brings the project's steel-adjustment norm items in line. Does nothing
    // when the project's option "ActualSteelQuantity" is missing or null.
    // All or nothing: the library item is fetched before anything changes,
    // and the changes run in a transaction of their own that a failure
    // rolls back before the error goes on to the caller.
    static void SetSteelAdjustNormItems(IPavoExtension* ext);

    explicit TLumo4SetSteelAdjustNormItemImpl(IPavoExtension* ext);
    TLumo4SetSteelAdjustNormItemImpl(const TLumo4SetSteelAdjustNormItemImpl&) = delete;
    TLumo4SetSteelAdjustNormItemImpl& operator=(const TLumo4SetSteelAdjustNormItemImpl&) = delete;

    bool Enabled() const { return Enabled_; }
    std::int64_t SteelAdjustNormItemID() const { return SteelAdjustNormItemID_; }

    void UpdateSteelAdjustNormItems();

private:
    void RemoveSteelAdjustNormItems();
    bool HasSteelAdjustNormItem(std::int64_t titleID) const;
    void AddSteelAdjustNormItem(std::int64_t titleID, IKiroModel* libraryItem);
    bool IsSteelAdjustNormItem(IKiroRecord* normItem) const;

    ComPtr<INormDB> NormDB_;
    ComPtr<IKiroModel> ProjectModel_;
    ComPtr<IKiroTable> NormItemTitleTable_;
    ComPtr<IKiroTable> NormItemTable_;
    ComPtr<IKiroTable> LMMDetailTable_;
    std::int64_t SteelAdjustNormItemID_ = 0;
    bool Enabled_ = false;
    // Titles that hold a steel-adjustment item of the project's library.
    std::unordered_set<std::int64_t> titlesWithItem_;
};
