// Server libraries that misbehave, for the loader's tests. Built twice:
// with TOFA_TEST_NO_ENTRY it exports no class-object entry at all; without,
// its entry refuses every class yet hands out a class factory, which the
// loader must release without using it.

#include "ClassFactory.h"
#include "ComObject.h"

namespace {

int factoryCalls = 0;
int liveFactories = 0;

class TCountingFactory final : public ComObject<IClassFactory> {
public:
    TCountingFactory() { ++liveFactories; }
    ~TCountingFactory() override { --liveFactories; }
    HRESULT CreateInstance(IUnknown*, const GUID&, void** object) override {
        ++factoryCalls;
        *object = nullptr;
        return E_FAIL;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

}  // namespace

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT int TestFactoryCalls() { return factoryCalls; }
TEST_EXPORT int TestLiveFactories() { return liveFactories; }

#ifndef TOFA_TEST_NO_ENTRY
TEST_EXPORT HRESULT DllGetClassObject(const GUID&, const GUID& iid, void** object) {
    ComPtr<TCountingFactory> factory = MakeCom<TCountingFactory>();
    factory->QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}
#endif
