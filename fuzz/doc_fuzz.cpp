// libFuzzer driver for the document readers other than images: --reader=KEYWORD sends every
// input to the reader of that document type (a row of kReaders: flt, str, hst, tsc, frm, pal,
// set; table files have their own driver, table_fuzz.cpp). A file
// the reader accepts must then survive what the workbench does with an open document: its
// figures and texts are computed, it is saved, and what was saved must open again with the
// same data. --seeds=DIR writes a few documents of the type (current and older forms) into
// DIR as a first corpus; --list prints the keywords. libFuzzer ignores flags that start with
// "--". A new document type is fuzzed by adding its row.
#include "base/le.h"
#include "base/parallel.h"
#include "charts/hist_doc.h"
#include "charts/stretch.h"
#include "charts/stretch_doc.h"
#include "charts/transect_doc.h"
#include "display/palette_doc.h"
#include "filters/filter_doc.h"
#include "filters/filter_op.h"
#include "formula/formula_code.h"
#include "formula/formula_doc.h"
#include "image/coord_model.h"
#include "image/dib.h"
#include "image/image_doc.h"
#include "image/row_convert.h"
#include "sets/multi_image_doc.h"
#include "sets/set_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace tarnu;

namespace {

using Bytes = std::vector<std::byte>;

void check(bool condition) {
    if (!condition) std::abort();
}

/// Keeps a value alive so that the work computing it is not optimised away.
void use(double v) {
    static volatile double sink = 0;
    sink = sink + v;
}
void use(const std::string& s) { use(static_cast<double>(s.size())); }

/// Bit-exact comparison (NaN samples compare equal to themselves).
template <class T> bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// ---- filter documents (.flt)

/// An image whose values climb from 0 in steps of `step`, as a filter would see one.
CDIB rampImage(int width, int height, int code, double step) {
    CDIB d;
    if (!d.AllocateImage(width, height, code)) return d;
    PackedBitmap& b = d.hasRaw() ? d.raw() : d.display();
    ValueStats s;
    std::vector<double> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = std::fmod((y * width + x) * step, 250.0);
        storeRow(row.data(), formatBits(code), formatKind(code), width, b.row(y).data());
        for (double v : row) s.add(v);
    }
    d.setStats(s);
    d.DeriveDisplayRange();
    if (d.hasRaw()) d.BuildDisplay(d.displayLower(), d.displayUpper(), 0, 256, nullptr);
    return d;
}

void fuzzFilter(std::span<const std::byte> bytes) {
    // The file is read as far as the longest block, as opening one does.
    CFilterDoc doc;
    if (!doc.ParseBlock(bytes.first(std::min(bytes.size(), kMaxFilterBlockBytes)))) return;
    const FilterKernel k = doc.kernel();
    check(FilterKernel::validSize(k.columns) && FilterKernel::validSize(k.rows));
    use(k.sum());
    const Bytes saved = doc.BuildBlock(false);
    check(saved.size() == 4 * static_cast<std::size_t>(k.columns * k.rows) + 16);
    CFilterDoc again;
    check(again.ParseBlock(saved));
    check(again.BuildBlock(false) == saved);
    CFilterDoc automatic = doc;
    check(again.ParseBlock(automatic.BuildBlock(true)));

    // The kernel laid over small images, into the input's type and into 32-bit floats.
    static const CDIB u8 = rampImage(19, 17, 8, 7);
    static const CDIB f32 = rampImage(19, 17, 34, 0.37);
    for (const CDIB* in : {&u8, &f32})
        for (int output : {0, 34}) {
            FilterParams p = FilterParams::of(FilterKind::Custom);
            p.kernel = k;
            p.outputFormat = output;
            CDIB out;
            if (runFilter(*in, p, nullptr, out)) check(out.width() == in->width() && out.height() == in->height());
        }
}

Bytes filterSeed(int columns, int rows, float first, bool automatic) {
    CFilterDoc doc;
    doc.SetSize(columns, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) doc.SetCoefficient(r, c, first + static_cast<float>(r * columns - c));
    doc.SetGain(3);
    doc.SetOffset(-2.5f);
    return doc.BuildBlock(automatic);
}

std::vector<Bytes> filterSeeds() {
    std::vector<Bytes> seeds{filterSeed(3, 3, -1, true), filterSeed(5, 7, 0.25f, false),
                             filterSeed(15, 15, -100, false)};
    // The older layout: 16-bit sizes, coefficients, gain and offset.
    le::Writer w;
    w.put<std::int16_t>(3);
    w.put<std::int16_t>(4);
    for (int i = 0; i < 12; ++i) w.put<std::int16_t>(static_cast<std::int16_t>(i % 5 - 2));
    w.put<std::int16_t>(2);
    w.put<std::int16_t>(10);
    seeds.push_back(w.take());
    return seeds;
}

// ---- charts: the header fields every chart file starts with

void useChart(const ChartHeader& h) {
    use(h.seriesNames);
    use(h.chartName + h.xAxisName + h.yAxisName + h.description + h.legend);
    use(static_cast<double>(h.source.left) + h.source.top + h.source.right + h.source.bottom);
}

ChartHeader seedChart(std::uint16_t items, std::uint16_t series, bool withLegend) {
    ChartHeader h;
    h.items = items;
    h.series = series;
    h.source = {3, 4, 40, 30};
    h.seriesNames = series == 1 ? "band 1" : "a|b|c";
    h.chartName = "Chart";
    h.xAxisName = "Value";
    h.yAxisName = "Count";
    h.description = "seed: a chart";
    if (withLegend) {
        h.legend = "line 1\r\nline 2";
        h.showLegend = false;
    }
    return h;
}

/// The header of the older forms: mark -1 (items and series), or the oldest (the mark is the
/// item count, one series).
void writeOldChartHeader(le::Writer& w, bool oldest, std::uint16_t items, std::uint16_t series) {
    if (oldest) {
        w.put<std::int16_t>(static_cast<std::int16_t>(items));
    } else {
        w.put<std::int16_t>(-1);
        w.put<std::uint16_t>(items);
        w.put<std::uint16_t>(series);
    }
    w.put<std::int32_t>(0);
    for (std::string_view s : {"old", "x", "y", "names:old chart"}) writeArchiveString(w, s);
    w.put<std::uint16_t>(1);
}

// ---- stretch documents (.str)

void fuzzStretch(std::span<const std::byte> bytes) {
    CStretchDoc doc;
    if (!doc.ReadFile(bytes)) return;
    useChart(doc.chart());
    use(doc.MapText());
    const Bytes saved = doc.WriteFile();
    CStretchDoc again;
    check(again.ReadFile(saved).ok());
    check(again.table() == doc.table());
    if (!doc.editable()) return;
    // Knot editing at places the file's own bytes choose.
    const auto at = [&](std::size_t i) { return std::to_integer<int>(bytes[i % bytes.size()]); };
    for (std::size_t i = 0; i < 8; ++i) {
        const int knot = at(i) % (doc.table().knotCount + 1);
        switch (at(i + 8) % 4) {
        case 0: doc.AddKnotAt(at(i + 16), at(i + 24)); break;
        case 1: doc.InsertKnotBeside(knot); break;
        case 2: doc.RemoveKnot(knot); break;
        default: doc.MoveKnot(knot, at(i + 16) - 64, at(i + 24) * 2 - 128); break;
        }
        check(doc.table().knotsValid());
    }
    CStretchDoc edited;
    check(edited.ReadFile(doc.WriteFile()).ok());
    check(edited.table() == doc.table());
}

std::vector<Bytes> stretchSeeds() {
    std::vector<Bytes> seeds;
    for (bool legend : {false, true}) {
        CStretchDoc doc;
        doc.MakeFrom(nullptr, false, "identity");
        doc.SetTable(linearTable(legend ? 30 : 10, legend ? 90 : 200, false));
        if (legend) {
            doc.chart().legend = "my stretch";
            doc.chart().showLegend = false;
        }
        seeds.push_back(doc.WriteFile());
    }
    CStretchDoc log;
    log.MakeFrom(nullptr, false, "log");
    log.SetTable(linearTable(5, 250, true));
    seeds.push_back(log.WriteFile());
    // A legacy table of 4-bit levels, and a short map.
    Bytes legacy(256);
    for (std::size_t j = 0; j < 256; ++j) legacy[j] = static_cast<std::byte>(j / 16);
    seeds.push_back(legacy);
    seeds.push_back(Bytes(10, std::byte{7}));
    return seeds;
}

// ---- histogram documents (.hst)

void fuzzHistogram(std::span<const std::byte> bytes) {
    CHistDoc doc;
    if (!doc.ReadFile(bytes)) return;
    useChart(doc.chart());
    use(CHistDoc::LegendHeader());
    for (int c = 0; c < doc.CurveCount(); ++c) {
        const CurveStatistics& s = doc.Statistics(c);
        use(s.mean + s.stdDev + s.skewness + s.kurtosis + s.entropy);
        use(doc.LegendValues(c));
        use(doc.CurveText(c));
        use(doc.YMaximum(c, false) + doc.YMaximum(c, true));
        use(static_cast<double>(doc.CurveValues(c).size()));
    }
    for (int s = 0; s < doc.SeriesCount(); ++s) {
        const double n = static_cast<double>(doc.Series(s).counts.size());
        const double selected = doc.SelectedCount(s, -3, static_cast<int>(n) + 3);
        use(CHistDoc::PercentText(doc.PercentSelected(s, selected)));
        use(doc.Total(s) + doc.CumulativeSum(s));
    }
    const Bytes saved = doc.WriteFile();
    CHistDoc again;
    check(again.ReadFile(saved).ok());
    check(again.SeriesCount() == doc.SeriesCount());
    for (int s = 0; s < doc.SeriesCount(); ++s) {
        check(again.Series(s).counts == doc.Series(s).counts);
        check(again.Series(s).start == doc.Series(s).start && again.Series(s).width == doc.Series(s).width);
    }
}

std::vector<Bytes> histogramSeeds() {
    std::vector<Bytes> seeds;
    for (int series : {1, 3}) {
        CHistDoc doc;
        std::vector<HistSeries> all;
        for (int s = 0; s < series; ++s) {
            HistSeries h;
            h.start = -10.5 * s;
            h.width = 0.5 + s;
            for (int j = 0; j < 40 + 10 * s; ++j) h.counts.push_back(static_cast<std::uint32_t>((j * 37 + s) % 23));
            all.push_back(std::move(h));
        }
        check(doc.SetSeries(std::move(all)).ok());
        doc.chart() = seedChart(static_cast<std::uint16_t>(40), static_cast<std::uint16_t>(series), series == 3);
        seeds.push_back(doc.WriteFile());
    }
    // The older forms: 256 classes at most, counts only.
    for (bool oldest : {false, true}) {
        le::Writer w;
        const std::uint16_t items = 20, series = oldest ? 1 : 2;
        writeOldChartHeader(w, oldest, items, series);
        w.put<std::int32_t>(0);
        for (int s = 0; s < series; ++s)
            for (int j = 0; j < items; ++j) w.put<std::uint32_t>(static_cast<std::uint32_t>(j * (s + 1)));
        seeds.push_back(w.take());
    }
    return seeds;
}

// ---- transect documents (.tsc)

void fuzzTransect(std::span<const std::byte> bytes) {
    CTransectDoc doc;
    if (!doc.ReadFile(bytes)) return;
    useChart(doc.chart());
    use(CTransectDoc::LegendHeader());
    const auto [lo, hi] = doc.ValueRange();
    use(lo + hi);
    for (int s = 0; s < doc.SeriesCount(); ++s) {
        const TransectStatistics st = doc.Statistics(s);
        use(st.min + st.max + st.mean);
        for (const SampleRun& r : doc.Runs(s)) check(r.first >= 0 && r.count > 0 && r.first + r.count <= doc.Items());
        use(doc.LegendValues(s));
        use(doc.SeriesText(s));
        use(doc.SeriesText(s, "%.3f"));
    }
    for (double t : {0.0, doc.Items() / 2.0, static_cast<double>(doc.Items() - 1)}) {
        const auto [X, Y] = doc.MapPosition(t);
        const auto [x, y] = doc.PixelPosition(t);
        use(X + Y + x + y);
    }
    const Bytes saved = doc.WriteFile();
    if (saved.empty()) return; // a transect that cannot be saved says so when saving
    CTransectDoc again;
    check(again.ReadFile(saved).ok());
    check(again.SeriesCount() == doc.SeriesCount() && again.IsProfile() == doc.IsProfile());
    for (int s = 0; s < doc.SeriesCount(); ++s) {
        check(sameBits(again.Series(s).samples, doc.Series(s).samples));
        check(again.Series(s).colour == doc.Series(s).colour && again.Series(s).penStyle == doc.Series(s).penStyle);
    }
}

std::vector<Bytes> transectSeeds() {
    std::vector<Bytes> seeds;
    for (int series : {1, 3}) {
        CTransectDoc doc;
        std::vector<TransectSeries> all;
        for (int s = 0; s < series; ++s) {
            TransectSeries t;
            t.colour = CTransectDoc::DefaultColour(s, series);
            t.penStyle = CTransectDoc::DefaultStyle(s, series);
            for (int i = 0; i < 30; ++i)
                t.samples.push_back(i % 7 == 3 ? std::numeric_limits<double>::quiet_NaN() : i * 1.5 - s);
            all.push_back(std::move(t));
        }
        check(doc.SetSeries(std::move(all)).ok());
        doc.chart() = seedChart(30, static_cast<std::uint16_t>(series), series == 3);
        doc.SetProfile(series == 3);
        seeds.push_back(doc.WriteFile());
    }
    // One with coordinates along its line, written by sampling an image with a linear model.
    {
        CDIB image = rampImage(20, 20, 16, 3);
        TransectSource src;
        src.channels = {&image};
        src.line = {2, 3, 17, 11};
        src.coords.SetLinear(CoordType::Metres, 500000, 4100000, 30, -30);
        src.title = "ramp";
        CTransectDoc doc;
        if (doc.MakeFromImages(src)) seeds.push_back(doc.WriteFile());
    }
    // The older form: 8-bit samples.
    for (bool oldest : {false, true}) {
        le::Writer w;
        const std::uint16_t items = 25, series = oldest ? 1 : 2;
        writeOldChartHeader(w, oldest, items, series);
        for (int s = 0; s < series; ++s)
            for (int i = 0; i < items; ++i) w.put<std::uint8_t>(static_cast<std::uint8_t>(i * 9 + s));
        seeds.push_back(w.take());
    }
    return seeds;
}

// ---- formula documents (.frm)

void fuzzFormula(std::span<const std::byte> bytes) {
    CFormulaDoc doc;
    if (!doc.ReadFile(bytes)) return;
    check(doc.WriteFile().size() == bytes.size());
    const int offset = doc.Compile("fuzz");
    if (offset >= 0) {
        // A failure points into the text (or just past its end) and says why.
        check(static_cast<std::size_t>(offset) <= doc.GetText().size());
        check(doc.LastError() != Msg::None && !doc.Code());
        check(doc.CodeBytes().empty());
        return;
    }
    check(doc.Code().has_value() && doc.LastError() == Msg::None);
    const std::vector<std::byte> block = doc.CodeBytes();
    check(!block.empty());
    const int highest = doc.Code()->highestImage();
    for (FormulaApplyTo where : {FormulaApplyTo::NewImage, FormulaApplyTo::SingleImage, FormulaApplyTo::Set})
        for (int images : {1, 2, 64}) use(static_cast<double>(CheckFormulaApplication(highest, where, images).ok()));
    CFormulaDoc again;
    check(again.ReadFile(doc.WriteFile()).ok());
    check(again.GetText() == doc.GetText());
    check(again.Compile("fuzz") == -1);
    check(again.CodeBytes() == block);
}

std::vector<Bytes> formulaDocSeeds() {
    std::vector<Bytes> seeds;
    for (std::string_view text : {"@1 * 2 + 1", "if @1 > 100 then 255 else 0", "(@1 - @2) / (@1 + @2)",
                                  "a = @1 / 3\r\nb = sqrt(abs(a))\r\nb * 10", "@1 +"})
        seeds.push_back(Bytes(reinterpret_cast<const std::byte*>(text.data()),
                              reinterpret_cast<const std::byte*>(text.data()) + text.size()));
    return seeds;
}

// ---- palette documents (.pal)

void fuzzPalette(std::span<const std::byte> bytes) {
    CPaletteDoc doc;
    if (!doc.ReadFile(bytes)) {
        check(doc.IsEmpty()); // a refused file leaves the document as it was
        return;
    }
    check(doc.GetPalette().size() == 256 && doc.GetFlags().size() == 256);
    const Bytes saved = doc.WriteFile();
    check(saved.size() == kPaletteFileBytes);
    CPaletteDoc again;
    check(again.ReadFile(saved).ok());
    check(std::equal(again.GetPalette().begin(), again.GetPalette().end(), doc.GetPalette().begin()));
    check(again.WriteFile() == saved);
    // Ramps between entries the input chooses, as the palette view's Update makes them.
    const auto at = [&](std::size_t i) { return std::to_integer<int>(bytes[i % bytes.size()]); };
    for (std::size_t i = 0; i < 4; ++i) {
        doc.UpdateRange(at(i), at(i + 4), Rgb{at(i + 8), at(i + 12), at(i + 16)}, Rgb{at(i + 20), 0, 255});
        check(doc.GetPalette().size() == 256);
    }
    check(again.ReadFile(doc.WriteFile()).ok());
}

std::vector<Bytes> paletteSeeds() {
    std::vector<Bytes> seeds;
    std::vector<std::uint32_t> grey(256);
    for (std::uint32_t i = 0; i < 256; ++i) grey[i] = 0xFF000000u | i * 0x010101u;
    seeds.push_back(writePaletteFile(grey));
    std::vector<std::uint8_t> flags(256, 0);
    for (std::size_t i = 0; i < 256; i += 3) flags[i] = static_cast<std::uint8_t>(i);
    seeds.push_back(writePaletteFile(grey, flags));
    // The older form: 16 colour codes and 4 bytes that are not read.
    Bytes legacy(kLegacyPaletteFileBytes);
    for (std::size_t i = 0; i < 16; ++i) legacy[i] = static_cast<std::byte>(i * 4 + 1);
    seeds.push_back(legacy);
    return seeds;
}

// ---- set files (.set)

/// The image files a set may name, in a folder of their own made when the driver starts (the
/// files are empty: the opener makes the documents, and writing a set only asks that they
/// exist). Paths are looked up after normalising, so that "sub/../a.dat" is "a.dat".
struct SetFixture {
    struct File {
        int width, height, bands;
    };
    std::string folder;
    std::map<std::string, File> files;                                   // by path relative to the folder
    std::map<std::string, std::vector<std::unique_ptr<CImageDoc>>> open; // this input's documents

    void make() {
        char name[] = "/tmp/tarnu-fuzz-set-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        folder = name;
        files = {{"a.dat", {8, 6, 1}},   {"b.dat", {8, 6, 1}},     {"c.dat", {8, 6, 1}},     {"d.dat", {8, 6, 1}},
                 {"big.dat", {9, 6, 1}}, {"scene.tif", {8, 6, 3}}, {"sub/e.dat", {8, 6, 1}}, {"empty.dat", {8, 6, 0}}};
        std::filesystem::create_directories(folder + "/sub");
        for (const auto& [path, f] : files) std::ofstream(folder + "/" + path).put('\n');
    }

    SetOpener opener() {
        return [this](const std::string& path, std::vector<CImageDoc*>& docs) {
            const std::string full = std::filesystem::path(path).lexically_normal().generic_string();
            const std::string prefix = folder + "/";
            const auto it = full.starts_with(prefix) ? files.find(full.substr(prefix.size())) : files.end();
            if (it == files.end()) return Result::fail(Msg::FailedToOpen, "The file cannot be found.");
            auto& made = open[full];
            if (made.empty())
                for (int b = 0; b < it->second.bands; ++b) {
                    auto doc = std::make_unique<CImageDoc>();
                    doc->image() = rampImage(it->second.width, it->second.height, 8, 3 + b);
                    doc->SetPathName(full);
                    doc->setOrigin({full, b + 1, it->second.bands});
                    made.push_back(std::move(doc));
                }
            docs.clear();
            for (auto& d : made) docs.push_back(d.get());
            return Result::success();
        };
    }
};

SetFixture g_set;

void fuzzSetText(std::string_view text) {
    const SetFileText parsed = ParseSetText(text);
    check(!parsed.rows || (*parsed.rows >= 1 && *parsed.rows <= CMultiImageDoc::kMaxRows));
    CMultiImageDoc set;
    SetReadNotes notes;
    if (!ReadSet(text, g_set.folder, g_set.opener(), set, &notes)) {
        check(set.IsEmpty());
        return;
    }
    check(set.Count() >= 1 && set.Count() <= CMultiImageDoc::kMaxImages);
    check(!set.IsModified());
    const Size size = set.ImageSize();
    for (int i = 0; i < set.Count(); ++i) {
        const CImageDoc* d = set.Image(i);
        check(d != nullptr);
        if (!set.IsBlank(i)) check(d->image().width() == size.width && d->image().height() == size.height);
    }
    for (CImageDoc* d : set.SelectedImages()) use(d ? 1.0 : 0.0);
    use(static_cast<double>(MembersNeedingFiles(set).size()));
    if (set.Count() < 2) return; // a single composite opens alone
    // What a set writes must read back as the same set, and write the same text again.
    std::string written;
    if (!WriteSetText(set, g_set.folder, written)) return;
    check(written.size() <= kMaxSetFileBytes);
    CMultiImageDoc again;
    check(ReadSet(written, g_set.folder, g_set.opener(), again).ok());
    check(again.Count() == set.Count() && again.IsStacked() == set.IsStacked());
    std::string rewritten;
    check(WriteSetText(again, g_set.folder, rewritten).ok());
    check(rewritten == written);
}

void fuzzSet(std::span<const std::byte> bytes) {
    if (bytes.size() > kMaxSetFileBytes) return; // a longer file is refused before it is read
    fuzzSetText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    g_set.open.clear(); // after the sets that refer to them have gone
}

std::vector<Bytes> setSeeds() {
    std::vector<Bytes> seeds;
    for (std::string_view text :
         {"a.dat\nb.dat\n", "2\na.dat\nb.dat\nc.dat\n\n", "a.dat|b.dat|c.dat\n", "scene.tif\n",
          "scene #02.tif\nsub/e.dat\nsub/../big.dat\na.dat\n", "c.dat|scene #01.tif|d.dat\r\nempty.dat\na.dat\r\n",
          "16\na.dat\n\n\nb.dat\nscene.tif\n", "a.dat|b.dat\nmissing.dat\n"})
        seeds.push_back(Bytes(reinterpret_cast<const std::byte*>(text.data()),
                              reinterpret_cast<const std::byte*>(text.data()) + text.size()));
    return seeds;
}

// ---- the table

struct DocReader {
    std::string_view keyword;
    void (*fuzz)(std::span<const std::byte>);
    std::vector<Bytes> (*seeds)();
};

constexpr DocReader kReaders[] = {
    {"flt", fuzzFilter, filterSeeds},     {"str", fuzzStretch, stretchSeeds},    {"hst", fuzzHistogram, histogramSeeds},
    {"tsc", fuzzTransect, transectSeeds}, {"frm", fuzzFormula, formulaDocSeeds}, {"pal", fuzzPalette, paletteSeeds},
    {"set", fuzzSet, setSeeds},
};

const DocReader* g_reader = nullptr;

const DocReader* findReader(std::string_view keyword) {
    for (const DocReader& r : kReaders)
        if (r.keyword == keyword) return &r;
    return nullptr;
}

void writeSeeds(const DocReader& r, const std::string& dir) {
    int i = 0;
    for (const Bytes& b : r.seeds()) {
        const std::string path = dir + "/seed-" + std::to_string(i++) + "." + std::string(r.keyword);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(2);
        }
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setThreadCount(1);
    std::string seedDir;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (arg == "--list") {
            for (const DocReader& r : kReaders)
                std::printf("%.*s\n", static_cast<int>(r.keyword.size()), r.keyword.data());
            std::exit(0);
        }
        if (arg.starts_with("--reader=")) {
            g_reader = findReader(arg.substr(9));
            if (!g_reader) {
                std::fprintf(stderr, "%s: no such document reader (see --list)\n", (*argv)[i]);
                std::exit(2);
            }
        }
        if (arg.starts_with("--seeds=")) seedDir = arg.substr(8);
    }
    if (!g_reader) {
        std::fprintf(stderr, "fuzz_doc needs --reader=KEYWORD (see --list)\n");
        std::exit(2);
    }
    if (!seedDir.empty()) {
        writeSeeds(*g_reader, seedDir);
        std::exit(0);
    }
    if (g_reader->fuzz == fuzzSet) {
        g_set.make();
        std::atexit([] { std::filesystem::remove_all(g_set.folder); });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_reader->fuzz(std::as_bytes(std::span(data, size)));
    return 0;
}
