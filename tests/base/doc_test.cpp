// CDoc: every document class knows its type, and the name shown for a document.
#include "base/doc.h"
#include "charts/hist_doc.h"
#include "charts/stretch_doc.h"
#include "charts/transect_doc.h"
#include "filters/filter_doc.h"
#include "formula/formula_doc.h"
#include "image/image_doc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tarnu;

namespace {

// Pairs an expected type with a factory that returns a default-constructed document through a CDoc
// pointer, so the virtual GetDocType is what gets tested.
struct TypeRow {
    DocType type;
    std::function<std::unique_ptr<CDoc>()> make;
};

template <class Doc> std::unique_ptr<CDoc> make() { return std::make_unique<Doc>(); }

/// A document of no particular kind, for the base class's own behaviour.
class PlainDoc final : public CDoc {
public:
    // This override is all PlainDoc adds, so the tests that use it see CDoc's own behaviour.
    DocType GetDocType() const override { return DocType::Table; }
};

} // namespace

TEST(Doc, EveryDocumentClassKnowsItsType) {
    const TypeRow rows[] = {
        {DocType::Image, make<CImageDoc>},       {DocType::Histogram, make<CHistDoc>},
        {DocType::Transect, make<CTransectDoc>}, {DocType::Stretch, make<CStretchDoc>},
        {DocType::Filter, make<CFilterDoc>},     {DocType::Formula, make<CFormulaDoc>},
    };
    for (const TypeRow& row : rows) {
        const std::unique_ptr<CDoc> doc = row.make();
        // The type is printed as an int when the check fails.
        EXPECT_EQ(doc->GetDocType(), row.type) << static_cast<int>(row.type);
    }
}

// DisplayName prefers a set name; an empty name falls back to the file part of the path, and with
// neither it is empty.
TEST(Doc, DisplayNameIsTheNameElseTheFileTitle) {
    PlainDoc doc;
    EXPECT_EQ(doc.DisplayName(), "");
    doc.SetPathName("/data/scenes/coast.dat");
    EXPECT_EQ(doc.DisplayName(), "coast.dat");
    doc.SetName("Coast (pasted)");
    EXPECT_EQ(doc.DisplayName(), "Coast (pasted)");
    doc.SetName({});
    EXPECT_EQ(doc.DisplayName(), "coast.dat");
}

// Save As needs content, and Save also needs the modified flag: a new CFilterDoc allows Save As
// but not Save until SetModifiedFlag is called.
TEST(Doc, SaveIsOfferedForContentAndSaveAlsoNeedsAChange) {
    PlainDoc empty; // the base class's documents are empty
    EXPECT_FALSE(empty.CanSaveAs());
    EXPECT_FALSE(empty.CanSave());
    CFilterDoc filter; // never empty
    EXPECT_TRUE(filter.CanSaveAs());
    EXPECT_FALSE(filter.CanSave());
    filter.SetModifiedFlag();
    EXPECT_TRUE(filter.CanSave());
}
