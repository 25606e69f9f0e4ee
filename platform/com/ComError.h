#pragma once
// Errors of the COM-like base and of the operating system's library loader,
// and new identifiers.

#include <stdexcept>
#include <string>

#include "Guid.h"
#include "Unknown.h"

// A failing status code of a COM call. The message is the system's text for
// the code followed by the code in hex: "Unspecified error (0x80004005)".
class EOleSysError : public std::runtime_error {
public:
    explicit EOleSysError(HRESULT code);
    HRESULT ErrorCode() const { return code_; }

private:
    HRESULT code_;
};

// The system's text for a status code ("Unspecified error" for E_FAIL);
// "Unknown error" for a code it does not know.
std::string SysErrorMessage(HRESULT code);

// Raises EOleSysError for a failing code; a success code is returned.
HRESULT OleCheck(HRESULT code);

// A failure of the operating system, such as a library that does not load.
// The message names what failed and the system's reason.
class EOSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new random identifier (version 4).
GUID CreateGUID();
