#pragma once
// Settings of the operating-system services the platform stands in for.
// The host program sets them from its options; tests point them at
// temporary folders.

#include <cstdint>
#include <string>

struct TSystemSettings {
    // The program folder (log pages, "Temp", the takeoff server), ending
    // with a separator.
    std::string programFolder;
    // The 8-bit system code page; texts of the system are GBK where the host runs.
    int systemCodePage = 936;
    // The language of the interface (a locale name such as "zh_CN"): the
    // window system's own dialogs and buttons ("打开", "取消") follow it.
    std::string interfaceLanguage = "zh_CN";
    // The program that opens a document (an HTML page) for the user; empty
    // means the desktop's opener.
    std::string openerProgram;
    // Caps of what unpacking a packed project may write (a damaged or
    // hostile archive, such as a zip bomb, is refused at them); a real
    // project stays far below every one.
    std::uint64_t unpackMaxEntryBytes = std::uint64_t(1) << 30;  // one entry: 1 GiB
    std::uint64_t unpackMaxTotalBytes = std::uint64_t(2) << 30;  // all entries: 2 GiB
    std::uint64_t unpackMaxEntries = 10000;
};

// The process's settings. There is one set per process, as on the desktop.
TSystemSettings& SystemSettings();

// The process's file-creation mask, read without changing it (a file the
// platform makes for the user gets 0666 less this mask).
unsigned ProcessUmask();
