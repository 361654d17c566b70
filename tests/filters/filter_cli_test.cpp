// tarnu-cli filter as a user runs it: every result equals the core's filter run, options map
// to the parameters, and bad arguments give a clear error with status 2.
#include "filters/filter_doc.h"
#include "filters/filter_op.h"
#include "image/image_doc.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::quote;

namespace {

// Converts each stored row to doubles. An image without raw values is read as Unsigned at its data
// block's bit depth.
std::vector<double> storedValues(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width()));
    return v;
}

// Counts two NaNs as equal, which plain == does not, so null pixels compare as matching.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

// Uses EXPECT rather than ASSERT because the helper returns a value; the path is returned even if
// the save fails.
std::string saveImage(const test::TempDir& dir, const std::string& name, CDIB image) {
    CImageDoc doc;
    doc.image().MoveFrom(image);
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

// Moves out the first opened document's image; if none opened, an empty CDIB is returned.
CDIB openImage(const std::string& path) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageFile(path, q, docs);
    EXPECT_TRUE(r.ok()) << r.text();
    CDIB out;
    if (!docs.empty()) out.MoveFrom(docs[0]->image());
    return out;
}

/// 13 x 11 values; with nulls, a float image whose pixels 40 and 41 are NaN (always null).
CDIB sample(int code, bool withNull) {
    // The fixed seed gives the same integers from 0 to 199 on each run.
    std::mt19937 rng(17);
    std::vector<double> v(13 * 11);
    for (double& x : v) x = static_cast<double>(rng() % 200);
    // Index 40 is row 3, column 1 of the 13-wide image (3 * 13 + 1), and 41 is its right
    // neighbour.
    if (withNull) v[40] = v[41] = std::nan("");
    // With nulls the code argument is ignored and 34 is used.
    return test::makeImage(13, 11, withNull ? 34 : code, v);
}

CDIB coreFilter(const CDIB& in, const FilterParams& p) {
    CDIB out;
    Result r = runFilter(in, p, nullptr, out);
    EXPECT_TRUE(r.ok()) << r.text();
    return out;
}

} // namespace

TEST(FilterCli, EveryFilterWritesWhatTheCoreComputes) {
    test::TempDir dir;
    // The input is read back from disk so the core filter sees the same values the command line
    // reads.
    const std::string in = saveImage(dir, "in.dat", sample(16, true));
    const CDIB image = openImage(in);
    for (const FilterInfo& f : kFilterTable) {
        // Kernel-rule filters are left out here; CustomTakesAKernelFile covers them.
        if (f.window.rule == FilterWindow::Rule::Kernel) continue; // needs a kernel file, below
        const std::string name(f.keyword);
        const std::string out = dir.path(name + ".dat");
        const test::CliRun r = cli(dir, "filter " + name + " " + quote(in) + " " + quote(out));
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        // FilterParams::of gives the kind's defaults, which must match a run with no options.
        const CDIB want = coreFilter(image, FilterParams::of(f.kind));
        const CDIB got = openImage(out);
        // Both the output format and every stored value must agree.
        EXPECT_EQ(got.formatCode(), want.formatCode()) << name;
        EXPECT_TRUE(sameValues(storedValues(got), storedValues(want))) << name;
    }
}

TEST(FilterCli, SizeLooksTypeRectAndNullsReachTheFilter) {
    test::TempDir dir;
    const std::string in = saveImage(dir, "in.dat", sample(16, true));
    const CDIB image = openImage(in);
    const std::string out = dir.path("out.dat");
    test::CliRun r = cli(dir, "filter lee " + quote(in) + " " + quote(out) +
                                  " --size 5x3 --looks 4 --type 33 --rect 1,2,12,10 --output-nulls -1");
    ASSERT_EQ(r.status, 0) << r.err;
    FilterParams p;
    p.kind = FilterKind::Lee;
    p.columns = 5;
    p.rows = 3;
    p.looks = 4;
    p.outputFormat = 33;
    // Pixel 40, at (1, 3), lies inside this rectangle, so its null reaches the filter.
    p.area = {1, 2, 12, 10}; // right and bottom exclusive
    p.outputNullsAs = -1;
    const CDIB got = openImage(out);
    EXPECT_EQ(got.formatCode(), 33);
    EXPECT_TRUE(sameValues(storedValues(got), storedValues(coreFilter(image, p))));
    // Pixel 40 is NaN in the input, and --output-nulls -1 writes it as -1.
    EXPECT_EQ(storedValues(got)[40], -1);
    // Without --type the output keeps the input's type.
    r = cli(dir, "filter median " + quote(in) + " " + quote(out) + " --size 3x5");
    ASSERT_EQ(r.status, 0) << r.err;
    // The input was saved as code 34, and that type carries over.
    EXPECT_EQ(openImage(out).formatCode(), 34);
}

TEST(FilterCli, CustomTakesAKernelFile) {
    test::TempDir dir;
    const std::string in = saveImage(dir, "in.dat", sample(8, false));
    CFilterDoc doc;
    // A 5 x 3 kernel with three non-zero coefficients, so the file content is not trivial.
    doc.SetSize(5, 3);
    doc.SetCoefficient(0, 0, 1);
    doc.SetCoefficient(2, 4, -2);
    doc.SetCoefficient(1, 2, 3);
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("k.flt"), false).ok());
    const std::string out = dir.path("out.dat");
    const test::CliRun r = cli(dir, "filter custom " + quote(in) + " " + quote(out) + " --kernel " +
                                        quote(dir.path("k.flt")) + " --type 33");
    ASSERT_EQ(r.status, 0) << r.err;
    FilterParams p;
    p.kind = FilterKind::Custom;
    p.kernel = doc.kernel();
    p.outputFormat = 33;
    // Both sides are reopened from disk so they use the values as stored.
    EXPECT_TRUE(sameValues(storedValues(openImage(out)), storedValues(coreFilter(openImage(in), p))));
}

TEST(FilterCli, BadArgumentsGiveAClearErrorAndStatusTwo) {
    test::TempDir dir;
    const std::string in = saveImage(dir, "in.dat", sample(8, false));
    // Three bytes are too little to be a filter file, which leads to the "not a valid filter"
    // message.
    test::writeFile(dir.path("bad.flt"), {1, 2, 3});
    // The leading space lets the output path be appended straight after the input.
    const std::string out = " " + quote(dir.path("out.dat"));
    struct Case {
        std::string args, says;
    };
    // Each case must give status 2 and an error containing its text. Examples: 4x3 is even, 17 is
    // above 15, a right edge of 14 is past the 13-wide image, 3,3,3,5 has zero width, and 1,2,3
    // gives too few numbers.
    const Case cases[] = {
        {"filter blur " + quote(in) + out, "unknown filter"},
        {"filter mean " + quote(in) + out + " --size 4x3", "odd numbers from 3 to 15"},
        {"filter mean " + quote(in) + out + " --size 17", "odd numbers from 3 to 15"},
        {"filter mean " + quote(in) + out + " --size axb", "--size"},
        {"filter sobel " + quote(in) + out + " --size 5x5", "fixed size"},
        {"filter mean " + quote(in) + out + " --looks 2", "--looks"},
        {"filter lee " + quote(in) + out + " --looks 0", "looks"},
        {"filter custom " + quote(in) + out, "--kernel"},
        {"filter custom " + quote(in) + out + " --kernel " + quote(dir.path("bad.flt")), "not a valid filter"},
        {"filter custom " + quote(in) + out + " --kernel " + quote(dir.path("none.flt")), "none.flt"},
        {"filter mean " + quote(in) + out + " --type 24", "--type"},
        {"filter mean " + quote(in) + out + " --rect 0,0,14,5", "--rect"},
        {"filter mean " + quote(in) + out + " --rect 3,3,3,5", "--rect"},
        {"filter mean " + quote(in) + out + " --rect 1,2,3", "--rect"},
        {"filter distance " + quote(in) + out + " --rect 0,0,2,2", "whole image"},
        {"filter mean " + quote(in) + out + " --output-nulls x", "--output-nulls"},
        {"filter mean " + quote(dir.path("missing.dat")) + out, "missing.dat"},
        {"filter mean " + quote(in), "NAME IN OUT"},
        {"filter mean " + quote(in) + out + " --bogus", "unknown option"},
    };
    for (const Case& c : cases) {
        const test::CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " said: " << r.err;
    }
    // Help is not an error and returns status 0.
    const test::CliRun help = cli(dir, "filter --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("roberts, sobel, laplace"), std::string::npos);
}

TEST(FilterCli, HelpListsTheFiltersAndTheirParametersFromTheTable) {
    test::TempDir dir;
    const test::CliRun help = cli(dir, "filter --help");
    ASSERT_EQ(help.status, 0);
    // An option's lines: the one that starts with it and those that continue it (indented).
    auto lineOf = [&help](const std::string& start) {
        std::size_t at = help.out.find("\n" + start);
        // A missing option yields an empty string, so the keyword checks below fail.
        if (at == std::string::npos) return std::string();
        std::size_t end = help.out.find('\n', at + 1);
        while (end != std::string::npos && help.out.compare(end + 1, 2, "  ") == 0) end = help.out.find('\n', end + 1);
        // If the text ends without a newline, end is npos and substr clamps to the rest of the
        // text.
        return help.out.substr(at + 1, end - at - 1);
    };
    const std::string names = lineOf("NAME: "), size = lineOf("--size "), looks = lineOf("--looks "),
                      kernel = lineOf("--kernel ");
    for (const FilterInfo& f : kFilterTable) {
        const std::string k(f.keyword);
        EXPECT_NE(names.find(k), std::string::npos) << k;
        // A keyword counts as listed for --size only after a space or "(", so a keyword is matched
        // only where a word starts.
        EXPECT_EQ(size.find(" " + k) != std::string::npos || size.find("(" + k) != std::string::npos, f.window.chosen())
            << k << " in " << size;
        EXPECT_EQ(looks.find(k) != std::string::npos, f.looks.used) << k << " in " << looks;
        EXPECT_EQ(kernel.find(k) != std::string::npos, f.window.rule == FilterWindow::Rule::Kernel) << k;
    }
    EXPECT_NE(size.find("odd 3-15"), std::string::npos) << size;
    EXPECT_NE(size.find("default 3x3"), std::string::npos) << size;
    EXPECT_NE(looks.find("1-100 (default 1)"), std::string::npos) << looks;
}

TEST(FilterCli, OptionsAFilterDoesNotDeclareAreRefused) {
    test::TempDir dir;
    const std::string in = saveImage(dir, "in.dat", sample(8, false));
    // An empty filter document is saved so Kernel-rule filters have a --kernel file to read.
    ASSERT_TRUE(CFilterDoc().OnSaveDocument(dir.path("k.flt"), false).ok());
    const std::string out = " " + quote(dir.path("out.dat"));
    for (const FilterInfo& f : kFilterTable) {
        const std::string head =
            "filter " + std::string(f.keyword) + " " + quote(in) + out +
            (f.window.rule == FilterWindow::Rule::Kernel ? " --kernel " + quote(dir.path("k.flt")) : "");
        struct Case {
            bool applies;
            std::string option, says;
        };
        // Each case's applies field tells whether the filter declares the option; only undeclared
        // options are expected to be refused.
        const Case cases[] = {
            {f.window.chosen(), " --size 5x5", "has a fixed size"},
            {f.looks.used, " --looks 2", "--looks applies to lee and frost only"},
            {f.window.rule == FilterWindow::Rule::Kernel, " --kernel " + quote(dir.path("k.flt")),
             "--kernel applies to custom only"},
            {!f.wholeImage, " --rect 0,0,2,2", "covers the whole image"},
        };
        for (const Case& c : cases) {
            if (c.applies) continue;
            const test::CliRun r = cli(dir, head + c.option);
            EXPECT_EQ(r.status, 2) << head + c.option;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << head + c.option << " said: " << r.err;
        }
        // Every option it declares is taken.
        std::string all = head;
        if (f.window.chosen()) all += " --size 5x3";
        if (f.looks.used) all += " --looks 2";
        // 1,1,12,10 lies inside the 13 x 11 image and has non-zero width and height.
        if (!f.wholeImage) all += " --rect 1,1,12,10";
        const test::CliRun r = cli(dir, all);
        EXPECT_EQ(r.status, 0) << all << ": " << r.err;
    }
}
