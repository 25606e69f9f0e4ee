// libFuzzer target: any bytes, compiled as a filter on each table of the
// test model and run over its records, must select records or raise
// EKiroError, never crash, exhaust the stack or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "KiroTestModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ComPtr<IKiroModel> model = NewKiroTestModel();
    const std::string filter(reinterpret_cast<const char*>(data), size);
    for (const char* table : {"FBFX:BQItem", "FBFX:NormItem", "FBFX:LMMDetail"}) {
        try {
            ComPtr<IKiroView> view = TestTable(model.Get(), table)->CreateView(filter, 0, 0);
            for (int i = 0; i < view->GetRecordCount(); ++i) view->GetRecord(i)->GetID();
        } catch (const EKiroError&) {
        }
    }
    return 0;
}
