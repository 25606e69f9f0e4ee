#pragma once
// Settings of the operating-system services the platform stands in for.
// The host program sets them from its options; tests point them at
// temporary folders.

#include <string>

struct TSystemSettings {
    // The program folder (log pages, "Temp", the takeoff server), ending
    // with a separator.
    std::string programFolder;
    // The 8-bit system code page; texts of the system are GBK where the host runs.
    int systemCodePage = 936;
    // The program that opens a document (an HTML page) for the user; empty
    // means the desktop's opener.
    std::string openerProgram;
};

// The process's settings. There is one set per process, as on the desktop.
TSystemSettings& SystemSettings();
