#pragma once
// The mapping grid's contents as reference-counted interfaces: the grid data
// hands out a record iterator and a field iterator; a record is one grid row
// with one of its record types.

#include <cstdint>
#include <string>

#include "ComPtr.h"
#include "Unknown.h"

struct IVEGRecordIterator;
struct IVEGFieldIterator;

// A mapped field: its target code, caption and data kind (0 text, 1 number).
struct IVEGField : IUnknown {
    LUMO4_INTERFACE(IVEGField, IUnknown, "{004AC78F-BE88-431C-AE0F-C2409935B0B9}");
    virtual std::string GetCode() = 0;
    virtual std::string GetName() = 0;
    virtual std::uint8_t GetDataKind() = 0;

protected:
    ~IVEGField() = default;
};

// The mapped fields, column by column from left to right, in each column in
// mapping order.
struct IVEGFieldIterator : IUnknown {
    LUMO4_INTERFACE(IVEGFieldIterator, IUnknown, "{14C03AB4-8FAC-451C-A648-52EF74F84C0D}");
    // The field under the cursor; it follows the cursor on Next.
    virtual ComPtr<IVEGField> CurrentItem() = 0;
    virtual bool IsDone() = 0;
    // Some data column holds a field with this caption (case ignored).
    virtual bool HasField(const std::string& name) = 0;
    virtual void First() = 0;
    virtual void Next() = 0;

protected:
    ~IVEGFieldIterator() = default;
};

// One grid row with one of its record types.
struct IVEGRecord : IUnknown {
    LUMO4_INTERFACE(IVEGRecord, IUnknown, "{448CC58F-E92E-4834-B736-FACDEC65F26D}");
    // The data row number shown in the row-number column (1 for the first).
    virtual std::int32_t GetRowNo() = 0;
    virtual std::string GetRecordTypeCode() = 0;
    virtual bool GetSelected() = 0;
    virtual void SetSelected(bool selected) = 0;
    virtual std::string GetRecordTypeName() = 0;
    virtual void SetRecordTypeName(const std::string& name) = 0;
    // (data row - 1) * 65536 + index of the record type within the row; a
    // 64-bit value, since a sheet has more rows than 32 bits leave room for.
    virtual std::int64_t GetID() = 0;
    // The row's text in the column that holds a field with this code.
    virtual std::string GetValue(const std::string& fieldCode) = 0;

protected:
    ~IVEGRecord() = default;
};

struct IVEGRecordIterator : IUnknown {
    LUMO4_INTERFACE(IVEGRecordIterator, IUnknown, "{1BFDC401-DE9A-47C7-B738-63E509979AD2}");
    // Raises the list index error when the iterator is done.
    virtual ComPtr<IVEGRecord> CurrentItem() = 0;
    virtual bool IsDone() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;

protected:
    ~IVEGRecordIterator() = default;
};

struct IVEGGridData : IUnknown {
    LUMO4_INTERFACE(IVEGGridData, IUnknown, "{9ECEDBD8-06A4-4052-8E44-E38C0B7A9AF0}");
    virtual ComPtr<IVEGRecordIterator> GetRecords() = 0;
    virtual ComPtr<IVEGFieldIterator> GetFields() = 0;

protected:
    ~IVEGGridData() = default;
};
