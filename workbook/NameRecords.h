#pragma once
// The readers of the name and external-reference records. All but SUPBOOK
// are read for BIFF8 only (earlier versions are ignored). Each reads inside
// [data, data + size) only; a count that runs past the end takes the entries
// the record holds.

#include "AreaNames.h"
#include "NameDefs.h"
#include "XLSTypes.h"

#include <cstddef>
#include <cstdint>

// NAME (0x0018, 0x0218): a name definition and its area-name entry.
void ReadNameRecord(TNameDefs& names, TAreaNames& areaNames, const uint8_t* data, size_t size,
                    TExcelVersion version, int codePage);
// EXTERNSHEET (0x0017): every entry appended, in record order.
void ReadExternSheetRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version);
// EXTERNCOUNT (0x0016).
void ReadExternCountRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version);
// SUPBOOK (0x01AE).
void ReadSupBookRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version,
                       int codePage);
// EXTERNNAME (0x0023, 0x0223); raises ENameDefsError before any SUPBOOK.
void ReadExternNameRecord(TNameDefs& names, const uint8_t* data, size_t size, TExcelVersion version,
                          int codePage);
