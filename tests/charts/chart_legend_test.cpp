// The legend a user writes in the Names dialog travels after a chart file's data: histogram,
// transect and stretch files keep it through a save and a read, files of charts with the
// usual legend stay as they were, and a cut-short legend is refused without touching the
// document.
#include "charts/hist_doc.h"
#include "charts/stretch_doc.h"
#include "charts/transect_doc.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnu;

namespace {

CHistDoc histogram() {
    CHistDoc doc;
    HistSeries s;
    s.counts = {3, 1, 4};
    EXPECT_TRUE(doc.SetSeries({s}).ok());
    doc.chart().description = "Scene : From (0, 0) To (2, 2)";
    doc.chart().seriesNames = "Scene";
    return doc;
}

CTransectDoc transect() {
    CTransectDoc doc;
    TransectSeries s;
    s.samples = {1, 2, 3};
    EXPECT_TRUE(doc.SetSeries({s}).ok());
    return doc;
}

// Writes a document, reads the bytes into a fresh one and gives back its header.
template <typename Doc> ChartHeader roundTrip(const Doc& doc) {
    Doc back;
    const auto bytes = doc.WriteFile();
    EXPECT_TRUE(back.ReadFile(bytes).ok());
    return back.chart();
}

} // namespace

TEST(ChartLegend, UsualLegendWritesNoTrailer) {
    CHistDoc doc = histogram();
    const auto plain = doc.WriteFile();
    le::Writer w;
    writeChartLegend(w, doc.chart());
    EXPECT_TRUE(w.data().empty());
    // A hidden legend or a text of its own adds the trailer: mark, flag, string.
    doc.chart().showLegend = false;
    EXPECT_EQ(doc.WriteFile().size(), plain.size() + 4 + 2 + 1);
    doc.chart().legend = "ab";
    EXPECT_EQ(doc.WriteFile().size(), plain.size() + 4 + 2 + 1 + 2);
}

TEST(ChartLegend, EveryChartKindKeepsItsLegend) {
    const std::string text = "Band\tMean\r\nNear infrared\t42";
    CHistDoc h = histogram();
    h.chart().legend = text;
    h.chart().showLegend = false;
    ChartHeader back = roundTrip(h);
    EXPECT_EQ(back.legend, text);
    EXPECT_FALSE(back.showLegend);
    EXPECT_EQ(back.description, h.chart().description);

    CTransectDoc t = transect();
    t.chart().legend = "Profile across the river";
    back = roundTrip(t);
    EXPECT_EQ(back.legend, "Profile across the river");
    EXPECT_TRUE(back.showLegend);

    CStretchDoc st;
    st.MakeFrom(nullptr, true, "Scene");
    st.chart().legend = "Water\r\nLand";
    back = roundTrip(st);
    EXPECT_EQ(back.legend, "Water\r\nLand");
}

TEST(ChartLegend, BytesAfterTheDataThatAreNoLegendAreIgnored) {
    CTransectDoc t = transect();
    auto bytes = t.WriteFile();
    for (char c : std::string("junk")) bytes.push_back(static_cast<std::byte>(c));
    CTransectDoc back;
    ASSERT_TRUE(back.ReadFile(bytes).ok());
    EXPECT_TRUE(back.chart().legend.empty());
    EXPECT_TRUE(back.chart().showLegend);
}

TEST(ChartLegend, CutShortLegendLeavesTheDocument) {
    CHistDoc h = histogram();
    h.chart().legend = "a legend of some length";
    const auto bytes = h.WriteFile();
    CHistDoc back = histogram();
    back.chart().chartName = "kept";
    for (std::size_t cut : {std::size_t{3}, std::size_t{10}, std::size_t{22}}) {
        const std::vector<std::byte> shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(back.ReadFile(shorter).ok()) << cut;
        EXPECT_EQ(back.chart().chartName, "kept");
    }
    // A length byte that claims more than the file holds.
    std::vector<std::byte> huge = histogram().WriteFile();
    for (char c : std::string("TLGD")) huge.push_back(static_cast<std::byte>(c));
    huge.push_back(std::byte{1});
    huge.push_back(std::byte{0});
    huge.push_back(std::byte{0xFF});
    huge.push_back(std::byte{0xFF});
    huge.push_back(std::byte{0xFF});
    for (int i = 0; i < 4; ++i) huge.push_back(std::byte{0x7F});
    EXPECT_FALSE(back.ReadFile(huge).ok());
}
