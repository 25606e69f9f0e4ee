// libFuzzer target: any bytes, opened as a data packet by the client data
// set, are refused with EDatabaseError or accepted; an accepted packet
// encodes again to the same bytes, and every value reads through every
// accessor as a value or an EDatabaseError, never a crash or undefined
// behaviour.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DataPacketReencode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ComPtr<IDataPacket> packet = MakeCom<TDataPacketBuffer>(std::vector<std::uint8_t>(data, data + size));
    TClientDataSet set;
    try {
        set.SetData(packet);
    } catch (const EDatabaseError&) {
        if (set.Active() || set.FieldCount() != 0 || !set.IsEmpty()) {
            std::cerr << "a refused packet left the data set open\n";
            std::abort();
        }
        return 0;
    }
    packet_fuzz::ExpectSameBytes(set, data, size);
    packet_fuzz::ReadEveryValue(set);
    return 0;
}
