#pragma once
// Strips on a form that is never shown, with a fixed caption measurer
// (7 pixels a character), so every width in a test can be worked out by hand.

#include <memory>
#include <string>
#include <vector>

#include "TBXImageTabSet.h"
#include "VelaApplication.h"

inline int FixedWidth(const std::string& caption) {
    int chars = 0;
    for (unsigned char c : caption)
        if ((c & 0xC0) != 0x80) ++chars;
    return 7 * chars;
}

struct TStripFixture {
    std::unique_ptr<TForm> form;
    TTBXImageTabSet* strip = nullptr;  // owned by the form
    std::vector<int> changes;          // OnChange indexes, in order

    explicit TStripFixture(const std::vector<std::string>& captions, int width = 300) {
        TApplication::Instance(true);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 640, 200);
        strip = new TTBXImageTabSet(form.get());
        strip->SetParent(form.get());
        strip->SetTextMeasurer(FixedWidth);
        strip->SetWidth(width);
        strip->OnChange = [this](TObject*, int index) { changes.push_back(index); };
        for (const std::string& caption : captions) strip->Items().Add(caption);
    }

    TTabItem& Item(int i) { return *strip->Items().Items(i); }
};

inline std::vector<std::string> NumberedCaptions(int count) {
    std::vector<std::string> captions;
    for (int i = 1; i <= count; ++i) captions.push_back("Tab " + std::to_string(i));
    return captions;
}
