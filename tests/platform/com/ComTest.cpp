/*
 * Checks GUID text parsing and the reference-counted object base through a small class that joins
 * two interface chains, IFirst to IFirstMore and ISecond, both rooted in IUnknown. The object
 * tests create it with MakeCom, cross from one interface to another with As, and then compare
 * identities, results and counts. A shared counter, raised by the constructor and lowered by the
 * destructor, shows when an object really dies, so a reference left behind by one test would upset
 * another that expects to start from zero.
 */
#include <gtest/gtest.h>

#include "ComObject.h"
#include "Guid.h"
#include "IImportExecutor.h"

namespace {

struct IFirst : IUnknown {
    LUMO4_INTERFACE(IFirst, IUnknown, "{11111111-2222-3333-4444-555555555555}");
    virtual int First() = 0;
};
struct IFirstMore : IFirst {
    LUMO4_INTERFACE(IFirstMore, IFirst, "{11111111-2222-3333-4444-666666666666}");
    virtual int More() = 0;
};
struct ISecond : IUnknown {
    LUMO4_INTERFACE(ISecond, IUnknown, "{22222222-2222-3333-4444-555555555555}");
    virtual int Second() = 0;
};

int liveObjects = 0;

class TCounted final : public ComObject<IFirstMore, ISecond> {
public:
    TCounted() { ++liveObjects; }
    ~TCounted() override { --liveObjects; }
    int First() override { return 1; }
    int More() override { return 3; }
    int Second() override { return 2; }
};

TEST(Guid, ParsesAndFormatsRegistryForm) {
    constexpr GUID iid = MakeGuid("{56EEB7A7-DE19-4C14-B25B-2F754253127D}");
    EXPECT_EQ(iid.ToString(), "{56EEB7A7-DE19-4C14-B25B-2F754253127D}");
    EXPECT_EQ(IImportExecutor::IID, iid);
    EXPECT_EQ(GUID::Parse("56eeb7a7-de19-4c14-b25b-2f754253127d"), iid);
    // In order: no text, no closing brace, a plus sign for a hyphen, a G among the hex digits, and
    // no hyphens at all.
    for (const char* bad : {"", "{56EEB7A7-DE19-4C14-B25B-2F754253127D", "{56EEB7A7+DE19-4C14-B25B-2F754253127D}",
                            "{56EEB7A7-DE19-4C14-B25B-2F754253127G}", "56EEB7A7DE194C14B25B2F754253127D"}) {
        EXPECT_FALSE(GUID::Parse(bad).has_value()) << bad;
    }
}

TEST(ComObject, AnswersEveryInterfaceOfItsChainsWithOneIdentity) {
    ComPtr<TCounted> object = MakeCom<TCounted>();
    ComPtr<IFirst> first = object.As<IFirst>();
    ComPtr<IFirstMore> more = object.As<IFirstMore>();
    ComPtr<ISecond> second = first.As<ISecond>();
    ASSERT_TRUE(first && more && second);
    EXPECT_EQ(first->First(), 1);
    EXPECT_EQ(more->More(), 3);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_TRUE(SameObject(first.Get(), second.Get()));
    // COM identity rests on IUnknown: both chains must give the same pointer for it, even though
    // the IFirst and ISecond pointers belong to different bases.
    EXPECT_EQ(first.As<IUnknown>().Get(), second.As<IUnknown>().Get());
    EXPECT_FALSE(object.As<IImportExecutor>());
    // Starting from a non-null value proves that a failed query writes null to its output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IImportExecutor::IID, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->QueryInterface(IFirst::IID, nullptr), E_POINTER);
}

TEST(ComObject, LastReleaseFreesTheObject) {
    ASSERT_EQ(liveObjects, 0);
    {
        // Declared outside the inner block so that it outlives object: the count goes from 1 to 2,
        // and back to 1 at the inner brace.
        ComPtr<ISecond> second;
        {
            ComPtr<TCounted> object = MakeCom<TCounted>();
            EXPECT_EQ(object->RefCount(), 1u);
            second = object.As<ISecond>();
            EXPECT_EQ(object->RefCount(), 2u);
        }
        EXPECT_EQ(liveObjects, 1);
        ComPtr<ISecond> copy = second;
        ComPtr<ISecond> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(liveObjects, 1);
    }
    EXPECT_EQ(liveObjects, 0);
}

}  // namespace
