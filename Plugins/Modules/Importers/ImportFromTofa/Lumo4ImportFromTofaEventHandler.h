#pragma once
// Grid handlers of the takeoff preview: the tick events that keep the
// "IsChecked" ticks of items and their norm items consistent, the unit
// column that shows the natural unit and the column of the chosen project
// measure item.

#include <string>

#include "Lumo4GridEventHandler.h"

// Ticking or unticking an item gives all its norm items the same tick.
class TLumo4ParentCheckEvent : public TLumo4GridEventHandlerImpl {
public:
    TLumo4ParentCheckEvent(ComPtr<IPavoExtension> ext, const char* table, const char* childTable, const char* linkField)
        : TLumo4GridEventHandlerImpl(std::move(ext)), table_(table), childTable_(childTable), linkField_(linkField) {}
    bool Accepts(IKiroField* field, IKiroRecord* record) override;
    bool DoQueryEditHide(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text,
                         bool& accept) override;

private:
    const char* table_;
    const char* childTable_;
    const char* linkField_;
};

// Ticking a norm item ticks its parent; unticking leaves the parent.
class TLumo4ChildCheckEvent : public TLumo4GridEventHandlerImpl {
public:
    TLumo4ChildCheckEvent(ComPtr<IPavoExtension> ext, const char* table, const char* linkName, bool exactFieldName)
        : TLumo4GridEventHandlerImpl(std::move(ext)), table_(table), linkName_(linkName), exact_(exactFieldName) {}
    bool Accepts(IKiroField* field, IKiroRecord* record) override;
    bool DoQueryEditHide(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text,
                         bool& accept) override;

private:
    const char* table_;
    const char* linkName_;
    bool exact_;
};

class TBQItemCheckEvent final : public TLumo4ParentCheckEvent {
public:
    explicit TBQItemCheckEvent(ComPtr<IPavoExtension> ext)
        : TLumo4ParentCheckEvent(std::move(ext), "FBFX:BQItem", "FBFX:NormItem", "BQItemID") {}
};

class TMeasureItemCheckEvent final : public TLumo4ParentCheckEvent {
public:
    explicit TMeasureItemCheckEvent(ComPtr<IPavoExtension> ext)
        : TLumo4ParentCheckEvent(std::move(ext), "CSXM:MeasureItem", "CSXM:NormItem", "MeasureItemID") {}
};

// Its field name is matched exactly: "ischecked" is not handled.
class TNormItemCheckEvent final : public TLumo4ChildCheckEvent {
public:
    explicit TNormItemCheckEvent(ComPtr<IPavoExtension> ext)
        : TLumo4ChildCheckEvent(std::move(ext), "FBFX:NormItem", "~BQItemID", true) {}
};

class TMeasureNormItemCheckEvent final : public TLumo4ChildCheckEvent {
public:
    explicit TMeasureNormItemCheckEvent(ComPtr<IPavoExtension> ext)
        : TLumo4ChildCheckEvent(std::move(ext), "CSXM:NormItem", "~MeasureItemID", false) {}
};

// Shows the natural unit of the "Unit" column; the stored unit is unchanged.
class TUnitFieldEventHandler final : public TLumo4GridEventHandlerImpl {
public:
    using TLumo4GridEventHandlerImpl::TLumo4GridEventHandlerImpl;
    bool Accepts(IKiroField* field, IKiroRecord* record) override;
    bool DoQueryCellValue(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text) override;
};

// Shows the description of the project measure item a preview measure item
// is tied to ("对应措施项目"), not the id stored in the link.
class TMeasureChoiceEventHandler final : public TLumo4GridEventHandlerImpl {
public:
    using TLumo4GridEventHandlerImpl::TLumo4GridEventHandlerImpl;
    bool Accepts(IKiroField* field, IKiroRecord* record) override;
    bool DoQueryCellValue(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text) override;
};

// Sets "IsChecked" of every child of `parentId` in `childTable` to `value`.
void SetChildrenChecked(std::int64_t parentId, const std::string& linkField, IKiroTable* childTable, bool value);
