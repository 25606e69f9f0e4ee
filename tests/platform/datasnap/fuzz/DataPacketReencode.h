#pragma once
// What the packet fuzz targets check of a packet a data set accepts: it
// encodes again to the same bytes, and every value reads through every
// accessor without a fault.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "ClientDataSet.h"

namespace packet_fuzz {

// The data set's table written again as a packet.
inline std::vector<std::uint8_t> Reencode(TClientDataSet& data) {
    TDataPacketWriter writer;
    for (int c = 0; c < data.FieldCount(); ++c) writer.AddColumn(data.Fields(c).FieldName(), data.Fields(c).DataType());
    for (data.First(); !data.Eof(); data.Next()) {
        writer.BeginRow();
        for (int c = 0; c < data.FieldCount(); ++c) {
            const TField& f = data.Fields(c);
            if (f.IsNull()) {
                writer.AddNull();
                continue;
            }
            switch (f.DataType()) {
                case TDataPacketType::Text: writer.AddText(f.AsString()); break;
                case TDataPacketType::Integer: writer.AddInteger(f.AsInteger()); break;
                case TDataPacketType::Float: writer.AddFloat(f.AsFloat()); break;
                case TDataPacketType::Boolean: writer.AddBoolean(f.AsBoolean()); break;
            }
        }
    }
    ComPtr<IDataPacket> packet = writer.Finish();
    return std::vector<std::uint8_t>(packet->GetData(), packet->GetData() + packet->GetSize());
}

// Reads every value as every type; a refusal is the data set's error.
inline void ReadEveryValue(TClientDataSet& data) {
    for (data.First(); !data.Eof(); data.Next()) {
        for (int c = 0; c < data.FieldCount(); ++c) {
            const TField& f = data.Fields(c);
            (void)f.AsString();
            try {
                (void)f.AsInteger();
            } catch (const EDatabaseError&) {
            }
            try {
                (void)f.AsFloat();
            } catch (const EDatabaseError&) {
            }
            try {
                (void)f.AsBoolean();
            } catch (const EDatabaseError&) {
            }
        }
    }
    data.First();
    if (data.FieldCount() > 0 && !data.IsEmpty() && !data.Fields(0).IsNull()) {
        const std::string first = data.Fields(0).AsString();
        if (!data.Locate(data.Fields(0).FieldName(), first)) {
            std::cerr << "a row's own value is not found again: \"" << first << "\"\n";
            std::abort();
        }
    }
}

// Aborts unless `data`, opened on `bytes`, encodes to them again.
inline void ExpectSameBytes(TClientDataSet& data, const std::uint8_t* bytes, std::size_t size) {
    const std::vector<std::uint8_t> again = Reencode(data);
    if (again.size() != size || !std::equal(again.begin(), again.end(), bytes)) {
        std::cerr << "a packet of " << size << " bytes encodes again to " << again.size() << " other bytes\n";
        std::abort();
    }
}

}  // namespace packet_fuzz
