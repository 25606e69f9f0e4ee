// Loading the takeoff server library: the loader's errors and the unloading.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ComError.h"
#include "TofaDataSetInfoCreator.h"
#include "TofaTestSupport.h"
#include "TestHelpers.h"

using namespace tofa_test;

namespace {

// Loads server libraries that fail in different ways and one that works, and checks the error
// raised, the objects made and whether the library stays in the process. IsLoaded asks with
// RTLD_NOLOAD, which finds a library only if it is already loaded. A successful dlopen still adds
// a reference, so the probe drops it at once; otherwise the probe itself would keep the library
// loaded and the unloading checks would fail.
bool IsLoaded(const fs::path& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}


}  // namespace

TEST(ComLoaderTest, LibraryThatDoesNotLoadIsAnOSErrorNamingThePath) {
    TProgramFolder folder(false);
    WriteFile(folder / "TofaIntf.dll.txt", "not a library\n");
    struct Case {
        const char* what;
        bool textFile;
    };
    // The order matters: the second case puts the text file in the server's place and nothing
    // removes it, so "missing" has to run first.
    for (const Case c : {Case{"missing", false}, Case{"text file", true}}) {
        if (c.textFile) fs::copy_file(folder / "TofaIntf.dll.txt", folder.Server());
        try {
            TTofaDataSetInfoCreator creator;
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const EOSError& e) {
            EXPECT_NE(std::string(e.what()).find(folder.Server().string()), std::string::npos) << e.what();
        }
    }
}

TEST(ComLoaderTest, LibraryWithoutEntryNamesItsFullPath) {
    try {
        TComObjectLoader loader(TOFA_TEST_NOENTRY_LIBRARY);
        FAIL() << "loaded";
    } catch (const EComObjectLoader& e) {
        EXPECT_EQ(std::string(e.what()), std::string("加载 ") + TOFA_TEST_NOENTRY_LIBRARY + " 发生异常，找不到函数入口点");
    }
    EXPECT_FALSE(IsLoaded(TOFA_TEST_NOENTRY_LIBRARY));
}

TEST(ComLoaderTest, EntryFailingForTheClassMakesNoObject) {
    TTofaDataSetInfoCreator creator(TOFA_TEST_FAILING_LIBRARY);
    // The creator has loaded the library by now, so RTLD_NOLOAD finds it. The extra reference
    // keeps the two counter functions callable until dlclose.
    void* library = dlopen(TOFA_TEST_FAILING_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto calls = reinterpret_cast<int (*)()>(dlsym(library, "TestFactoryCalls"));
    auto live = reinterpret_cast<int (*)()>(dlsym(library, "TestLiveFactories"));
    try {
        creator.GetDataSetIntf();
        ADD_FAILURE() << "made an object";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_NE(std::string(e.what()).find("0x80040111"), std::string::npos) << e.what();
    }
    // The factory the entry handed out anyway was released, never used.
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(live(), 0);
    dlclose(library);
}

TEST(ComLoaderTest, CreatorKeepsTheServerLoadedUntilItGoes) {
    TProgramFolder folder;
    {
        TTofaDataSetInfoCreator creator;
        EXPECT_TRUE(IsLoaded(folder.Server()));
        // Both objects are declared after the creator and so are released before it, while the
        // library holding their code is still loaded.
        ComPtr<ITofaDataSetIntf> first = creator.GetDataSetIntf();
        ComPtr<ITofaDataSetIntf> second = creator.GetDataSetIntf();
        EXPECT_FALSE(SameObject(first.Get(), second.Get()));
        // Another class of the same library is refused by its own entry.
        TComObjectLoader loader(folder.Server().string());
        void* object = nullptr;
        // An interface id stands in for the class id, so the entry knows no such class.
        // CreateInstance reports this as a status, where GetDataSetIntf throws.
        EXPECT_EQ(loader.CreateInstance(ITofaDataSetIntf::IID, ITofaDataSetIntf::IID, &object),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_FALSE(IsLoaded(folder.Server()));
}

TEST(ComErrorTest, StatusCodesAndIdentifiers) {
    EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
    EXPECT_EQ(ErrorOf([] { OleCheck(E_FAIL); }), "Unspecified error (0x80004005)");
    EXPECT_EQ(ErrorOf([] { OleCheck(static_cast<HRESULT>(0x80041234u)); }),
              "Unknown error (0x80041234)");
    const GUID a = CreateGUID();
    const GUID b = CreateGUID();
    EXPECT_NE(a, b);
    // 32 hex digits, four hyphens and two braces make 38 characters.
    EXPECT_EQ(a.ToString().size(), 38u);
    EXPECT_EQ(GUID::Parse(a.ToString()), a);
    // The top four bits of Data3 hold the GUID version; 4 means random.
    EXPECT_EQ(a.Data3 >> 12, 4);
}
