#pragma once
// The host's base of grid event handlers: a platform handler that keeps the
// extension handle of the module that made it.

#include "KiroGridEventHandler.h"
#include "PavoIntf.h"

class TLumo4GridEventHandlerImpl : public TKiroGridEventHandler {
public:
    explicit TLumo4GridEventHandlerImpl(ComPtr<IPavoExtension> ext) : ext_(std::move(ext)) {}
    const ComPtr<IPavoExtension>& Ext() const { return ext_; }

private:
    ComPtr<IPavoExtension> ext_;
};
