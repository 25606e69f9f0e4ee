/*
 * OleCheck lets success codes through and throws EOleSysError for failing ones, its message
 * joining SysErrorMessage's fixed text with HexCode's digits; CreateGUID separately builds
 * identifiers from random bytes.
 */
#include "ComError.h"

#include <array>
#include <cstdio>
#include <random>


namespace {

std::string HexCode(HRESULT code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
    return buffer;
}

}  // namespace

std::string SysErrorMessage(HRESULT code) {
    // Compared as unsigned, because the listed codes all have the top bit set.
    switch (static_cast<std::uint32_t>(code)) {
        case 0x80004005u: return "Unspecified error";
        case 0x80004002u: return "No such interface supported";
        case 0x80004003u: return "Invalid pointer";
        case 0x8007000Eu: return "Not enough memory resources are available to complete this operation";
        case 0x80070057u: return "The parameter is incorrect";
        case 0x8000FFFFu: return "Catastrophic failure";
        case 0x80040110u: return "Class does not support aggregation";
        case 0x80040111u: return "ClassFactory cannot supply requested class";
        default: return "Unknown error";
    }
}

EOleSysError::EOleSysError(HRESULT code)
    : std::runtime_error(SysErrorMessage(code) + " (" + HexCode(code) + ")"), code_(code) {}

HRESULT OleCheck(HRESULT code) {
    if (Failed(code)) throw EOleSysError(code);
    return code;
}

GUID CreateGUID() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // The high four bits become the version, 4, and the low four stay random: 0xAB turns into
    // 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become the variant, binary 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    GUID g;
    // Joined most significant byte first, so the version digit leads Data3 on any byte order.
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}
