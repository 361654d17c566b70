// tarnu-cli as a user runs it: info (text and JSON), values, convert with area, steps and bands,
// render to PNG, mean, every --help, and errors (exit 2, one line on stderr).
#include "base/le.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <variant>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

// Saves a native file of a w x h image.
std::string saveNative(const test::TempDir& dir, const std::string& name, int w, int h, int code,
                       const std::vector<double>& values, const std::string& description = {},
                       const CoordModel* coords = nullptr) {
    // Works like the helper of the argument tests but can also attach a coordinate model before
    // saving; without one, info reports pixel coordinates of order 1 and size 1 x 1.
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, code, values);
    doc.image().MoveFrom(img);
    doc.SetDescription(description);
    if (coords) doc.SetCoordinates(*coords);
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

// A 4 x 2, 3-band 8-bit BSQ flat file; band k (0-based) pixel (x, y) is 50 k + 10 y + x.
std::string saveFlat3(const test::TempDir& dir, const std::string& name) {
    std::vector<unsigned char> b;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) b.push_back(static_cast<unsigned char>(50 * k + 10 * y + x));
    test::writeFile(dir.path(name), b);
    return dir.path(name);
}

// Opens a file and hands back its only document; it returns null when opening fails or when the
// file yields any count of documents other than one, and an open failure is also recorded with its
// reason.
std::unique_ptr<CImageDoc> openNative(const std::string& path) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageFile(path, q, docs);
    EXPECT_TRUE(r.ok()) << path << ": " << r.text();
    if (!r || docs.size() != 1) return nullptr;
    return std::move(docs[0]);
}

// Pixel values in row order, ready to compare with a vector literal.
std::vector<double> valuesOf(const CDIB& d) {
    std::vector<double> v;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) v.push_back(d.GetValue(x, y));
    return v;
}

// ---- a small JSON reader, enough to check the structure of the output ----------------------

struct Json;
using JsonObject = std::vector<std::pair<std::string, Json>>;
using JsonArray = std::vector<Json>;
// A parsed JSON value. Arrays and objects sit behind shared_ptr so the recursive type can be named
// inside its own definition, and copies of a Json share their children. Objects are a vector of
// pairs, so the key order of the output is kept and can be checked.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>> v;
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    bool isNumber() const { return std::holds_alternative<double>(v); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<JsonArray>>(v); }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<JsonObject>>(v); }
    // The getters use std::get, which throws std::bad_variant_access on the wrong kind; gtest
    // reports that as a failure of the test.
    double num() const { return std::get<double>(v); }
    const std::string& str() const { return std::get<std::string>(v); }
    const JsonArray& arr() const { return *std::get<std::shared_ptr<JsonArray>>(v); }
    const JsonObject& obj() const { return *std::get<std::shared_ptr<JsonObject>>(v); }
    // Linear search of an object's pairs; the first pair with the key wins.
    const Json* find(const std::string& key) const {
        for (const auto& [k, val] : obj())
            if (k == key) return &val;
        return nullptr;
    }
    // A missing key is recorded as a failure and a static null value is returned, so the caller
    // still gets a reference; reading a number from it then throws as above.
    const Json& at(const std::string& key) const {
        static const Json none;
        const Json* j = find(key);
        EXPECT_NE(j, nullptr) << "missing key " << key;
        return j ? *j : none;
    }
};

// Recursive-descent reader over a string it only refers to, so the text must outlive the parser;
// m_i is the read position, moved forward by each helper.
class JsonParser {
public:
    explicit JsonParser(const std::string& s) : m_s(s) {}
    // Succeeds only when one value fills the whole text up to trailing whitespace, so any extra
    // text after the value is a failure.
    bool parse(Json& out) {
        if (!value(out)) return false;
        space();
        return m_i == m_s.size();
    }

private:
    void space() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    }
    // Matches a fixed word at the position and moves past it only on a match; compare clips the
    // compared part at the end of the text.
    bool lit(const char* w) {
        const std::size_t n = std::strlen(w);
        if (m_s.compare(m_i, n, w) != 0) return false;
        m_i += n;
        return true;
    }
    // Reads a quoted string into out, undoing the escapes the program writes.
    bool string(std::string& out) {
        // At the end of the text, m_s[m_i] gives std::string's terminating '\0', so this fails
        // instead of reading past the end.
        if (m_s[m_i] != '"') return false;
        ++m_i;
        while (m_i < m_s.size() && m_s[m_i] != '"') {
            char c = m_s[m_i++];
            // Raw control characters are refused, as JSON requires them escaped; this is what
            // makes the description tests see the escapes.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size()) return false;
            char e = m_s[m_i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'u': {
                if (m_i + 4 > m_s.size()) return false;
                const unsigned cp = static_cast<unsigned>(std::stoul(m_s.substr(m_i, 4), nullptr, 16));
                m_i += 4;
                if (cp >= 0x80) return false; // the program escapes control characters only
                out += static_cast<char>(cp);
                break;
            }
            // Escapes not listed, such as \b or \f, make the string fail.
            default: return false;
            }
        }
        // A string with no closing quote fails.
        if (m_i >= m_s.size()) return false;
        ++m_i;
        return true;
    }
    bool value(Json& out) {
        space();
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        // Object: a quoted key, a colon, a value, then a comma or the closing brace. A comma
        // followed by } fails, since the next key must start with a quote.
        if (c == '{') {
            ++m_i;
            auto o = std::make_shared<JsonObject>();
            space();
            if (m_s[m_i] == '}') {
                ++m_i;
                out.v = o;
                return true;
            }
            while (true) {
                space();
                std::string key;
                if (!string(key)) return false;
                space();
                if (m_s[m_i++] != ':') return false;
                Json v;
                if (!value(v)) return false;
                o->emplace_back(key, v);
                space();
                if (m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                if (m_s[m_i++] != '}') return false;
                out.v = o;
                return true;
            }
        }
        // Array: values parted by commas up to the closing bracket; a trailing comma fails because
        // ] is no value.
        if (c == '[') {
            ++m_i;
            auto a = std::make_shared<JsonArray>();
            space();
            if (m_s[m_i] == ']') {
                ++m_i;
                out.v = a;
                return true;
            }
            while (true) {
                Json v;
                if (!value(v)) return false;
                a->push_back(v);
                space();
                if (m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                if (m_s[m_i++] != ']') return false;
                out.v = a;
                return true;
            }
        }
        if (c == '"') {
            std::string s;
            if (!string(s)) return false;
            out.v = s;
            return true;
        }
        // Bare words; each comma expression stores the value and yields true.
        if (lit("null")) return (out.v = nullptr, true);
        if (lit("true")) return (out.v = true, true);
        if (lit("false")) return (out.v = false, true);
        // Anything else is read with strtod: if it converts no characters the value fails,
        // otherwise the position moves by the characters it used; strtod stops at the text's
        // terminating null.
        const char* start = m_s.c_str() + m_i;
        char* end = nullptr;
        const double d = std::strtod(start, &end);
        if (end == start) return false;
        m_i += static_cast<std::size_t>(end - start);
        out.v = d;
        return true;
    }

    const std::string& m_s;
    std::size_t m_i = 0;
};

// Parses the whole text; on failure the text is printed with the failure and the partly filled
// value, null by default, is returned.
Json parseJson(const std::string& text) {
    Json j;
    JsonParser p(text);
    EXPECT_TRUE(p.parse(j)) << "not JSON:\n" << text;
    return j;
}

// Errors: status 2, nothing on stdout, exactly one line on stderr naming the program.
/// The names in a test folder, sorted.
std::vector<std::string> listDirNames(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The same checks as the argument tests' version, for one optional needle; an empty needle checks
// only the form of the error.
void expectError(const CliRun& r, const std::string& needle = {}) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // back() is read only after the ASSERT above has ruled out an empty string.
    EXPECT_EQ(r.err.back(), '\n') << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line:\n" << r.err;
    EXPECT_EQ(r.err.rfind("tarnu-cli: ", 0), 0u) << r.err;
    if (!needle.empty()) {
        EXPECT_NE(r.err.find(needle), std::string::npos) << r.err;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// info

TEST(Cli, InfoPrintsEachFieldAsText) {
    test::TempDir dir;
    // The values 1, 2, 3, 4, 5, 1000 give min 1, max 1000, second-lowest 2 and second-highest 5,
    // and the display range spans min to max.
    const auto in = saveNative(dir, "in.dat", 3, 2, 16, {1, 2, 3, 4, 5, 1000}, "hello");
    const CliRun r = cli(dir, "info " + quote(in));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The first line is the file name without its folder; each later expected line is searched on
    // its own, so their order is not checked.
    EXPECT_EQ(r.out.rfind("in.dat\n", 0), 0u) << r.out;
    for (const char* line :
         {"  size:           3 x 2\n", "  pixel format:   16 (16-bit unsigned)\n", "  file format:    3\n",
          "  values:         min 1, max 1000, second-lowest 2, second-highest 5\n", "  display range:  1 .. 1000\n",
          "  null value:     none\n", "  coordinates:    pixel, order 1, pixel 1 x 1\n", "  description:    hello\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing " << line << "in\n" << r.out;
}

TEST(Cli, InfoJsonHasEveryKey) {
    test::TempDir dir;
    CoordModel m;
    // The last two arguments come back from info as pixel_width 30 and pixel_height -30, and
    // Metres as coordinate type 1.
    m.SetLinear(CoordType::Metres, 500000, 4000000, 30, -30);
    const std::string desc = "line \"one\"\nline\ttwo 51\xC2\xB0N \\";
    // Values -7, 3, 3, 90: the duplicate 3 is both the second-lowest and the second-highest.
    const auto in = saveNative(dir, "geo.dat", 2, 2, 17, {-7, 3, 3, 90}, desc, &m);
    const CliRun r = cli(dir, "info --json " + quote(in));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = parseJson(r.out);
    ASSERT_TRUE(j.isObject()) << r.out;
    EXPECT_EQ(j.at("width").num(), 2);
    EXPECT_EQ(j.at("height").num(), 2);
    EXPECT_EQ(j.at("pixel_format").num(), 17);
    EXPECT_EQ(j.at("file_format").num(), 3);
    EXPECT_EQ(j.at("min").num(), -7);
    EXPECT_EQ(j.at("max").num(), 90);
    EXPECT_EQ(j.at("second_lowest").num(), 3);
    EXPECT_EQ(j.at("second_highest").num(), 3);
    EXPECT_EQ(j.at("display_min").num(), -7);
    EXPECT_EQ(j.at("display_max").num(), 90);
    EXPECT_TRUE(j.at("null_value").isNull());
    // null_rule is only required to be a number.
    EXPECT_TRUE(j.at("null_rule").isNumber());
    EXPECT_EQ(j.at("description").str(), desc);
    const Json& c = j.at("coordinates");
    ASSERT_TRUE(c.isObject());
    EXPECT_EQ(c.at("type").num(), 1);
    EXPECT_EQ(c.at("order").num(), 1);
    EXPECT_EQ(c.at("pixel_width").num(), 30);
    EXPECT_EQ(c.at("pixel_height").num(), -30);
}

TEST(Cli, InfoJsonOfSeveralBandsIsAnArray) {
    test::TempDir dir;
    const auto in = saveFlat3(dir, "scene.bin");
    // Options may follow the file.
    const CliRun r = cli(dir, "info " + quote(in) + " --json --flat 0,4,2,8,3,bsq");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = parseJson(r.out);
    ASSERT_TRUE(j.isArray()) << r.out;
    ASSERT_EQ(j.arr().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const Json& b = j.arr()[k];
        ASSERT_TRUE(b.isObject());
        EXPECT_EQ(b.at("width").num(), 4);
        EXPECT_EQ(b.at("height").num(), 2);
        EXPECT_EQ(b.at("pixel_format").num(), 8);
        // A flat input reports file format 4, not the native 3.
        EXPECT_EQ(b.at("file_format").num(), 4);
        // From saveFlat3, band k spans 50 k at pixel (0,0) to 50 k + 13 at pixel (3,1).
        EXPECT_EQ(b.at("min").num(), 50 * k);
        EXPECT_EQ(b.at("max").num(), 50 * k + 13);
        // Bands are named by inserting " #0" and the 1-based band number before the extension.
        EXPECT_EQ(b.at("name").str(), "scene #0" + std::to_string(k + 1) + ".bin");
    }
}

// ---------------------------------------------------------------------------------------------
// values

TEST(Cli, ValuesPrintsTheRectangle) {
    test::TempDir dir;
    const auto in = saveNative(dir, "in.dat", 3, 2, 16, {1, 2, 3, 4, 5, 1000});
    // X0 Y0 X1 Y1 with exclusive ends: 0 0 3 2 is the whole 3 x 2 image, and 1 1 3 2 below is row
    // 1, columns 1 and 2, giving 5 and 1000.
    CliRun r = cli(dir, "values " + quote(in) + " 0 0 3 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // 16-bit values are zero-padded to five digits, and the 8-bit ones below to three.
    EXPECT_EQ(r.out, "00001\t00002\t00003\n00004\t00005\t01000\n");
    r = cli(dir, "values " + quote(in) + " 1 1 3 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "00005\t01000\n");
    const auto grey = saveNative(dir, "grey.dat", 2, 1, 8, {7, 255});
    r = cli(dir, "values " + quote(grey) + " 0 0 2 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "007\t255\n");
}

// ---------------------------------------------------------------------------------------------
// convert

TEST(Cli, ConvertWithAreaAndSteps) {
    test::TempDir dir;
    std::vector<double> v;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) v.push_back(100 * y + x);
    const auto in = saveNative(dir, "in.dat", 5, 3, 16, v, "base");
    const auto out = dir.path("out.dat");
    // Area 1,0,5,3 keeps columns 1..4 and rows 0..2; step 2,2 then takes columns 1 and 3 of rows 0
    // and 2, so with pixels 100 y + x the result is 1, 3, 201, 203 in a 2 x 2 image.
    const CliRun r = cli(dir, "convert " + quote(in) + " " + quote(out) + " --area 1,0,5,3 --step 2,2");
    ASSERT_EQ(r.status, 0) << r.err;
    // convert prints nothing on success.
    EXPECT_EQ(r.out, "");
    auto doc = openNative(out);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->image().width(), 2);
    EXPECT_EQ(doc->image().height(), 2);
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{1, 3, 201, 203}));
    // The old description is kept and a line added; its To names the last pixel included, (4, 2),
    // where --area gave the exclusive end 5,3.
    EXPECT_EQ(doc->GetDescription(), "base\nExtract of " + in + " From (1, 0) To (4, 2) Samples (2, 2)");
}

TEST(Cli, ConvertOfSeveralBandsNumbersTheOutputs) {
    test::TempDir dir;
    const auto in = saveFlat3(dir, "scene.bin");
    // Three bands to one output name: each band goes to "all #0k.dat" with k from 1, and the plain
    // name is not written.
    CliRun r = cli(dir, "convert " + quote(in) + " " + quote(dir.path("all.dat")) + " --flat 0,4,2,8,3,bsq");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 3; ++k) {
        auto doc = openNative(dir.path("all #0" + std::to_string(k + 1) + ".dat"));
        ASSERT_NE(doc, nullptr);
        // Pixel (3,1) of band k holds 50 k + 13.
        EXPECT_EQ(doc->image().GetValue(3, 1), 50 * k + 13);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("all.dat")));

    // Bands 2 and 3 only: two outputs, in band order.
    r = cli(dir, "convert " + quote(in) + " " + quote(dir.path("part.dat")) + " --flat 0,4,2,8,3,bsq --bands 2,3");
    ASSERT_EQ(r.status, 0) << r.err;
    auto first = openNative(dir.path("part #01.dat"));
    auto second = openNative(dir.path("part #02.dat"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // --bands counts from 1: bands 2 and 3 are 0-based bands 1 and 2, whose (0,0) hold 50 and 100,
    // and the output numbering restarts at #01.
    EXPECT_EQ(first->image().GetValue(0, 0), 50);
    EXPECT_EQ(second->image().GetValue(0, 0), 100);
    EXPECT_FALSE(std::filesystem::exists(dir.path("part #03.dat")));

    // One band of several is a single output.
    r = cli(dir, "convert " + quote(in) + " " + quote(dir.path("one.dat")) + " --flat 0,4,2,8,3,bsq --bands 3,3");
    ASSERT_EQ(r.status, 0) << r.err;
    // A single chosen band keeps the plain name; band 3's pixel (1,0) is 100 + 1 = 101.
    auto one = openNative(dir.path("one.dat"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->image().GetValue(1, 0), 101);
}

TEST(Cli, ConvertToFlatWritesTheRowsOnly) {
    test::TempDir dir;
    // 2 x 2 16-bit pixels, among them 0x0203 and 0xFFFF, to show the byte order.
    const auto in = saveNative(dir, "in.dat", 2, 2, 16, {1, 0x0203, 0xFFFF, 4});
    const auto out = dir.path("out.bin");
    const CliRun r = cli(dir, "convert " + quote(in) + " " + quote(out) + " --format bin");
    ASSERT_EQ(r.status, 0) << r.err;
    // The bin output is the pixel rows alone, each value little-endian: 1 becomes 01 00 and 0x0203
    // becomes 03 02.
    EXPECT_EQ(test::readFile(out), (std::vector<unsigned char>{1, 0, 3, 2, 0xFF, 0xFF, 4, 0}));
}

TEST(Cli, ConvertWritesEveryWritableFormatByItsKeyword) {
    test::TempDir dir;
    std::vector<double> values(32);
    // Values 40, 43, ..., 133, all within 8 bits, so every format can hold them.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(3 * i + 40);
    const auto in = saveNative(dir, "in.dat", 8, 4, 8, values);
    int written = 0;
    // Every registered format is tried by its keyword.
    for (const FormatInfo* f : imageFormats()) {
        SCOPED_TRACE(f->keyword);
        const std::string out = dir.path("out." + std::string(f->keyword));
        const CliRun r = cli(dir, "convert " + quote(in) + " " + quote(out) + " --format " + std::string(f->keyword));
        // A file format code of 0 marks a format that is only read; it must be refused without
        // creating the file.
        if (f->fileFormatCode() == 0) {
            // Formats that are only read are refused, with the words that would do.
            expectError(r, "--format must be bmp, gif, dat, bin or pcx");
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        // What was written is recognised as that format again.
        std::vector<std::byte> bytes;
        ASSERT_TRUE(readWholeFile(out, bytes));
        // The recogniser must return the same registry entry, compared as a pointer.
        EXPECT_EQ(sniffImageFormat({bytes.data(), std::min(kSniffBytes, bytes.size())}, bytes.size()), f);
        ++written;
    }
    // Exactly five formats are written, the five named in the refusal message.
    EXPECT_EQ(written, 5);
    // The help lists the same words, in the order of the Save As list.
    const CliRun help = cli(dir, "convert --help");
    EXPECT_NE(help.out.find("[--format bmp|gif|dat|bin|pcx]"), std::string::npos) << help.out;
}

TEST(Cli, ConvertReadsSwappedFlatInput) {
    test::TempDir dir;
    std::vector<unsigned char> big;
    // 3 x 3 16-bit values written high byte first into a headerless file.
    for (int v : {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x1112}) {
        big.push_back(static_cast<unsigned char>(v >> 8));
        big.push_back(static_cast<unsigned char>(v));
    }
    test::writeFile(dir.path("be.raw"), big);
    // The trailing swap in --flat reverses the bytes of each value, so (0,0) reads 0x0102 and
    // (2,2) 0x1112, as written.
    const CliRun r = cli(dir, "convert " + quote(dir.path("be.raw")) + " " + quote(dir.path("le.dat")) +
                                  " --flat 0,3,3,16,1,bsq,swap");
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = openNative(dir.path("le.dat"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->image().GetValue(0, 0), 0x0102);
    EXPECT_EQ(doc->image().GetValue(2, 2), 0x1112);
}

// ---------------------------------------------------------------------------------------------
// render

namespace {
// Reads four bytes as a big-endian 32-bit number, PNG's byte order for lengths, sizes and CRCs.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, starting from and finishing with an XOR
// of all ones; this is the CRC that PNG stores after each chunk.
std::uint32_t crc32(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// What readPng recovers: the IHDR size, bit depth and colour type, and the pixel bytes.
struct Png {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = 0;
    std::vector<unsigned char> pixels; // RGB rows, filter bytes removed
};

// Checks the signature and every chunk's CRC, reads IHDR and inflates stored blocks.
Png readPng(const std::vector<unsigned char>& b) {
    Png png;
    const std::vector<unsigned char> sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(b.size() > 8 && std::equal(sig.begin(), sig.end(), b.begin()));
    std::vector<unsigned char> z;
    std::size_t at = 8;
    bool first = true, ended = false;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes
    // beyond its length.
    while (at + 12 <= b.size()) {
        const std::uint32_t len = be32(b, at);
        const std::string type(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               b.begin() + static_cast<std::ptrdiff_t>(at + 8));
        EXPECT_LE(at + 12 + len, b.size());
        // A chunk running past the end stops the walk, so nothing is read beyond the buffer.
        if (at + 12 + len > b.size()) break;
        // The CRC covers the type and the data: len + 4 bytes starting at the type.
        EXPECT_EQ(crc32(b.data() + at + 4, len + 4), be32(b, at + 8 + len)) << type;
        // The first chunk must be a 13-byte IHDR: width and height as big-endian words, then bit
        // depth and colour type.
        if (first) {
            EXPECT_EQ(type, "IHDR");
            EXPECT_EQ(len, 13u);
            png.width = be32(b, at + 8);
            png.height = be32(b, at + 12);
            png.depth = b[at + 16];
            png.colour = b[at + 17];
            EXPECT_EQ(b[at + 18], 0); // compression
            EXPECT_EQ(b[at + 19], 0); // filter method
            EXPECT_EQ(b[at + 20], 0); // no interlace
            first = false;
        }
        // IDAT data is joined in order; together it forms one zlib stream.
        if (type == "IDAT")
            z.insert(z.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                     b.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
        if (type == "IEND") ended = true;
        at += 12 + len;
    }
    EXPECT_TRUE(ended);
    // zlib: 2-byte header, stored deflate blocks, Adler-32.
    EXPECT_GE(z.size(), 2u + 5u + 4u);
    if (z.size() < 11) return png;
    // The zlib header check: the two bytes read as one big-endian number must be a multiple of 31.
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    std::vector<unsigned char> raw;
    std::size_t p = 2;
    while (p + 5 <= z.size()) {
        const int header = z[p];
        // Bit 0 is the final-block flag and bits 1 and 2 the block type, which must be 0, stored.
        EXPECT_EQ(header & 6, 0) << "only stored blocks are expected";
        // LEN little-endian, then NLEN, its one's complement, which must match.
        const std::size_t n = z[p + 1] | (z[p + 2] << 8);
        EXPECT_EQ(n ^ 0xFFFF, static_cast<std::size_t>(z[p + 3] | (z[p + 4] << 8)));
        raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(p + 5),
                   z.begin() + static_cast<std::ptrdiff_t>(p + 5 + n));
        p += 5 + n;
        // Stops after the final block, leaving p where the Adler-32 begins.
        if (header & 1) break;
    }
    // Adler-32 of the inflated bytes: a starts at 1, s at 0, both mod 65521, stored big-endian as
    // s then a.
    std::uint32_t a = 1, s = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        s = (s + a) % 65521;
    }
    EXPECT_EQ(be32(z, p), (s << 16) | a);
    // Expects 8-bit RGB: 3 bytes per pixel plus one filter byte per row, so a 3 x 2 image inflates
    // to 2 x 10 = 20 bytes.
    const std::size_t line = png.width * 3;
    EXPECT_EQ(raw.size(), (line + 1) * png.height);
    // The size bound keeps a short buffer from being read past its end, since the size check above
    // does not stop the function.
    for (std::uint32_t y = 0; y < png.height && (y + 1) * (line + 1) <= raw.size(); ++y) {
        EXPECT_EQ(raw[y * (line + 1)], 0); // filter none
        png.pixels.insert(png.pixels.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * (line + 1) + 1),
                          raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * (line + 1)));
    }
    return png;
}
} // namespace

TEST(Cli, RenderWritesAValidPngOfTheDisplay) {
    test::TempDir dir;
    const auto in = saveNative(dir, "grey.dat", 3, 2, 8, {0, 128, 255, 10, 20, 30});
    const auto out = dir.path("grey.png");
    CliRun r = cli(dir, "render " + quote(in) + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    Png png = readPng(test::readFile(out));
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.depth, 8);
    // Colour type 2 is RGB; grey pixels come out with all three channels equal to the value, as
    // 8-bit data already spans 0..255.
    EXPECT_EQ(png.colour, 2);
    const int grey[6] = {0, 128, 255, 10, 20, 30};
    ASSERT_EQ(png.pixels.size(), 18u);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(png.pixels[3 * i + c], grey[i]) << i;

    // Wide data is rendered through its display: 0 .. 1000 stretched to 0 .. 255.
    const auto wide = saveNative(dir, "wide.dat", 2, 1, 16, {0, 1000});
    r = cli(dir, "render " + quote(wide) + " " + quote(dir.path("wide.png")));
    ASSERT_EQ(r.status, 0) << r.err;
    png = readPng(test::readFile(dir.path("wide.png")));
    ASSERT_EQ(png.pixels.size(), 6u);
    EXPECT_EQ(png.pixels[0], 0);
    // pixels[3] is the red byte of the second pixel, the 1000 end of the range.
    EXPECT_EQ(png.pixels[3], 255);
}

TEST(Cli, RenderOfColourKeepsRedGreenBlue) {
    test::TempDir dir;
    // A 2 x 1 24-bit bitmap whose row bytes are written directly.
    PackedBitmap b = PackedBitmap::allocate(2, 1, 24);
    // Stored blue, green, red per pixel, so the first pixel is red 10, green 20, blue 30.
    const int bgr[6] = {30, 20, 10, 3, 2, 1};
    for (int i = 0; i < 6; ++i) b.row(0)[i] = static_cast<std::byte>(bgr[i]);
    CImageDoc doc;
    doc.SetImage(std::move(b), 1, {}, DataKind::Unsigned, nullptr);
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("rgb.dat"), 3).ok());
    const CliRun r = cli(dir, "render " + quote(dir.path("rgb.dat")) + " " + quote(dir.path("rgb.png")));
    ASSERT_EQ(r.status, 0) << r.err;
    const Png png = readPng(test::readFile(dir.path("rgb.png")));
    // The PNG holds red, green, blue in that order.
    EXPECT_EQ(png.pixels, (std::vector<unsigned char>{10, 20, 30, 1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// mean

TEST(Cli, MeanRoundsHalvesAwayFromZero) {
    test::TempDir dir;
    const auto a = saveNative(dir, "a.dat", 2, 2, 8, {1, 2, 0, 255});
    const auto b = saveNative(dir, "b.dat", 2, 2, 8, {2, 3, 5, 0});
    const auto out = dir.path("mean.dat");
    CliRun r = cli(dir, "mean " + quote(a) + " " + quote(b) + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = openNative(out);
    ASSERT_NE(doc, nullptr);
    // The pixel means 1.5, 2.5, 2.5 and 127.5 round away from zero to 2, 3, 3 and 128.
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{2, 3, 3, 128}));
    EXPECT_EQ(doc->GetDescription(), "Mean Image");

    const auto c = saveNative(dir, "c.dat", 2, 2, 17, {-1, -3, 5, 0});
    const auto d = saveNative(dir, "d.dat", 2, 2, 17, {-2, -4, 6, 1});
    // Reusing the output path overwrites the earlier mean.
    r = cli(dir, "mean " + quote(c) + " " + quote(d) + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    doc = openNative(out);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->image().formatCode(), 17);
    // The signed means -1.5, -3.5, 5.5 and 0.5 round to -2, -4, 6 and 1, and the inputs' pixel
    // format 17 is kept.
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{-2, -4, 6, 1}));
}

TEST(Cli, MeanOfThreeImagesAndOfEveryBandOfAFile) {
    test::TempDir dir;
    const auto a = saveNative(dir, "a.dat", 1, 1, 16, {1});
    const auto b = saveNative(dir, "b.dat", 1, 1, 16, {2});
    const auto c = saveNative(dir, "c.dat", 1, 1, 16, {4});
    // Three or more inputs are averaged together.
    CliRun r = cli(dir, "mean " + quote(a) + " " + quote(b) + " " + quote(c) + " " + quote(dir.path("m.dat")));
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = openNative(dir.path("m.dat"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->image().GetValue(0, 0), 2); // 7 / 3 = 2.33

    // The three bands of a flat file: (x + 10y) + (50 + ...) + (100 + ...) over 3.
    const auto flat = saveFlat3(dir, "scene.bin");
    const auto flat2 = saveFlat3(dir, "scene2.bin");
    // With --flat each file gives its three bands, so pixel (3,1) is the mean of 13, 63 and 113
    // taken twice, which is 63, written to one output file.
    r = cli(dir, "mean " + quote(flat) + " " + quote(flat2) + " " + quote(dir.path("f.dat")) + " --flat 0,4,2,8,3,bsq");
    ASSERT_EQ(r.status, 0) << r.err;
    doc = openNative(dir.path("f.dat"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->image().GetValue(3, 1), 50 + 13);
}

// ---------------------------------------------------------------------------------------------
// help and errors

TEST(Cli, EveryHelpExitsZero) {
    test::TempDir dir;
    // Each command's own help starts with its usage line on stdout and writes nothing on stderr.
    for (const char* cmd : {"info", "values", "convert", "render", "mean"}) {
        const CliRun r = cli(dir, std::string(cmd) + " --help");
        EXPECT_EQ(r.status, 0) << cmd;
        EXPECT_EQ(r.out.rfind(std::string("usage: tarnu-cli ") + cmd, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The top-level help is reached by --help, -h or the word help, and lists every command on a
    // line of two spaces, the name and a space.
    for (const char* top : {"--help", "-h", "help"}) {
        const CliRun r = cli(dir, top);
        EXPECT_EQ(r.status, 0) << top;
        for (const char* cmd : {"info", "values", "convert", "render", "mean"})
            EXPECT_NE(r.out.find(std::string("  ") + cmd + " "), std::string::npos) << cmd;
    }
}

TEST(Cli, ErrorsExitTwoWithOneLine) {
    test::TempDir dir;
    const auto in = saveNative(dir, "in.dat", 3, 2, 16, {1, 2, 3, 4, 5, 6});
    const auto other = saveNative(dir, "other.dat", 2, 2, 16, {1, 2, 3, 4});
    const auto flat = saveFlat3(dir, "scene.bin");
    // 40 bytes of 'B' match no format, so the error points to --flat.
    test::writeFile(dir.path("pic.bmp"), std::vector<unsigned char>(40, 'B'));
    {
        // Starts with "BM" but the rest is zeros, so it is taken as BMP and refused as such.
        std::vector<unsigned char> bmp(40, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        test::writeFile(dir.path("real.bmp"), bmp);
    }
    // 16 bytes under a .dat name, too short for the native format.
    test::writeFile(dir.path("tiny.dat"), std::vector<unsigned char>(16, 1));
    const std::string q = quote(in);
    struct Case {
        std::string args, needle;
    };
    // An empty needle checks only the form of the error: a folder given as the input, and mean of
    // a 3 x 2 and a 2 x 2 image. values 2 0 1 1 has X0 above X1 and is reported as outside;
    // --bands 0,2 fails on First Band because bands count from 1, and 2,5 on Last Band because the
    // file has 3.
    const std::vector<Case> cases = {
        {"", "--help"},
        {"frobnicate", "frobnicate"},
        {"info", "info"},
        {"info " + q + " " + q, "info"},
        {"info " + q + " --bogus", "--bogus"},
        {"info " + q + " --flat", "--flat"},
        {"info " + quote(dir.path("absent.dat")), "absent.dat"},
        {"info " + quote(dir.dir().string()), ""},
        {"info " + quote(dir.path("pic.bmp")), "--flat"},
        {"info " + quote(dir.path("real.bmp")), "BMP"},
        {"info " + quote(dir.path("tiny.dat")), "too short"},
        {"info " + quote(flat) + " --flat 1,2", "--flat"},
        {"info " + quote(flat) + " --flat 0,4,9,8,3,bsq", "Number of Lines"},
        {"info " + quote(flat) + " --flat 0,4,2,8,3,xyz", "interleave"},
        {"info " + quote(flat) + " --flat 0,4,2,24,3,bsq", "Pixel Format"},
        {"values " + q + " 0 0", "values"},
        {"values " + q + " 0 0 9 9", "outside"},
        {"values " + q + " a 0 1 1", "a"},
        {"values " + q + " '' 0 1 1", "values"},
        {"values " + q + " 1,2 0 1 1", "values"},
        {"values " + q + " 2 0 1 1", "outside"},
        {"convert " + q, "convert"},
        {"convert " + q + " " + quote(dir.path("o.dat")) + " --area 0,0,99,2", "--area"},
        {"convert " + q + " " + quote(dir.path("o.dat")) + " --area 1,2,3", "--area"},
        {"convert " + q + " " + quote(dir.path("o.dat")) + " --area 2,0,1,2", "--area"},
        {"convert " + q + " " + quote(dir.path("o.dat")) + " --step 0,1", "--step"},
        {"convert " + q + " " + quote(dir.path("o.dat")) + " --bands 1,2", "--bands"},
        {"convert " + quote(flat) + " " + quote(dir.path("o.dat")) + " --flat 0,4,2,8,3,bsq --bands 0,2", "First Band"},
        {"convert " + quote(flat) + " " + quote(dir.path("o.dat")) + " --flat 0,4,2,8,3,bsq --bands 2,5", "Last Band"},
        {"convert " + q + " " + quote(dir.path("o.dat")) + " --format xyz", "--format"},
        {"convert " + q + " " + quote(dir.path("missing/o.dat")), "o.dat"},
        {"render " + q, "render"},
        {"render " + q + " " + quote(dir.path("missing/o.png")), "o.png"},
        {"mean " + q + " " + quote(dir.path("m.dat")), "mean"},
        {"mean " + q + " " + quote(other) + " " + quote(dir.path("m.dat")), ""},
        {"mean " + q + " " + quote(dir.path("absent.dat")) + " " + quote(dir.path("m.dat")), "absent.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        expectError(cli(dir, c.args), c.needle);
    }
    // Nothing was written by the failed commands.
    for (const char* name : {"o.dat", "o #01.dat", "m.dat"})
        EXPECT_FALSE(std::filesystem::exists(dir.path(name))) << name;
}

TEST(Cli, FailuresToOpenOrSaveGiveTheSystemsReason) {
    test::TempDir dir;
    const auto in = saveNative(dir, "in.dat", 3, 2, 16, {1, 2, 3, 4, 5, 6});
    // A FIFO readable and writable by its owner only, with no writer.
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    // Two links pointing at each other, so resolving either never ends.
    std::filesystem::create_symlink("loop2", dir.path("loop1"));
    std::filesystem::create_symlink("loop1", dir.path("loop2"));
    const std::string folder = dir.dir().string();
    // The exact stderr of a failed open: the path, the fixed message, the path again and the
    // system's reason in parentheses.
    auto openFailure = [](const std::string& path, const std::string& reason) {
        return "tarnu-cli: " + path + ": Failed to open document. The file cannot be read: " + path + " (" + reason +
               ")\n";
    };
    const std::string missingOut = dir.path("missing/o.dat");
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"info " + quote(dir.path("absent.dat")), openFailure(dir.path("absent.dat"), "No such file or directory")},
        {"info " + quote(folder), openFailure(folder, "Is a directory")},
        // A named pipe nobody writes to is refused at once instead of waiting for a writer.
        {"info " + quote(dir.path("pipe")), openFailure(dir.path("pipe"), "Is a named pipe, not a file")},
        {"info " + quote(dir.path("loop1")), openFailure(dir.path("loop1"), "Too many levels of symbolic links")},
        {"convert " + quote(in) + " " + quote(missingOut),
         "tarnu-cli: " + missingOut + ": Invalid filename. (No such file or directory)\n"},
        {"render " + quote(in) + " " + quote(dir.path("missing/o.png")),
         "tarnu-cli: " + dir.path("missing/o.png") + ": cannot write the PNG (No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        // The whole stderr is compared, so wording and punctuation must match exactly.
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Cli, AFullDiskIsNamedAsTheReasonASaveFailed) {
    test::TempDir dir;
    std::vector<double> values(64 * 64);
    // 64 x 64 = 4096 pixels of values 0 to 250, one byte each.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 251);
    const auto in = saveNative(dir, "in.dat", 64, 64, 8, values);
    const std::string out = dir.path("o.dat");
    CliRun r;
    {
        test::FileSizeLimit limit(1000); // less than the image, more than the error message
        r = cli(dir, "convert " + quote(in) + " " + quote(out));
    }
    EXPECT_EQ(r.status, 2);
    // "File too large" is the system's reason when the size limit is hit.
    EXPECT_EQ(r.err, "tarnu-cli: " + out + ": Failed to save document. (File too large)\n");
    // Only the input is left: the partly written output is gone.
    EXPECT_EQ(listDirNames(dir), (std::vector<std::string>{"in.dat"}));
}

TEST(Cli, StepsAndAreasBeyondTheImageAreRefusedNamingThem) {
    // A 3 x 2 image: a step of 2^31 - 1 once overflowed and was reported as a lack of memory.
    test::TempDir dir;
    const auto in = saveNative(dir, "in.dat", 3, 2, 16, {1, 2, 3, 4, 5, 6});
    const std::string out = quote(dir.path("o.dat"));
    // Every refusal begins with the input's path and "Invalid argument."; the allowed step runs
    // from 1 to the width in X and to the height in Y, and info and render check --step the same
    // way.
    const std::string refused = "tarnu-cli: " + in + ": Invalid argument. ";
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"convert " + quote(in) + " " + out + " --step 2147483647,1",
         refused + "The sample step in X (2147483647) must lie between 1 and 3, the image's width.\n"},
        {"convert " + quote(in) + " " + out + " --step 1,2147483647",
         refused + "The sample step in Y (2147483647) must lie between 1 and 2, the image's height.\n"},
        {"info " + quote(in) + " --step 4,1",
         refused + "The sample step in X (4) must lie between 1 and 3, the image's width.\n"},
        {"render " + quote(in) + " " + quote(dir.path("o.png")) + " --step 1,3",
         refused + "The sample step in Y (3) must lie between 1 and 2, the image's height.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    // The largest steps inside the image read its first pixel.
    const CliRun ok = cli(dir, "convert " + quote(in) + " " + out + " --step 3,2");
    ASSERT_EQ(ok.status, 0) << ok.err;
    auto doc = openNative(dir.path("o.dat"));
    ASSERT_TRUE(doc);
    // Steps 3,2 on a 3 x 2 image read only pixel (0,0), value 1.
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{1}));
}

TEST(Cli, DamagedFilesOpenWithAWarningOnStandardError) {
    test::TempDir dir;
    const auto whole = test::readFile(std::string(TARNU_TEST_DATA_DIR) + "/gif/hopper.gif");
    const std::string cut = dir.path("cut.gif");
    // Keeps only the first 7652 bytes of a 128 x 128 GIF from the test data, cutting its image
    // data short.
    test::writeFile(cut, std::vector<unsigned char>(whole.begin(), whole.begin() + 7652));
    const CliRun r = cli(dir, "info " + quote(cut));
    // The damaged file still opens with status 0 and reports its full size.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("size:           128 x 128"), std::string::npos) << r.out;
    // The warning is one stderr line naming the file and how many rows were read; the missing rows
    // are filled with colour 0.
    EXPECT_EQ(r.err, "tarnu-cli: warning: " + cut +
                         ": The file is damaged: the data of the image ends after 57 of its 128 rows; the rest are "
                         "left at colour 0.\n");
    // An undamaged file says nothing.
    test::writeFile(dir.path("whole.gif"), whole);
    const CliRun w = cli(dir, "info " + quote(dir.path("whole.gif")));
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.err, "");
}
