// How tarnu-cli reads its command line: every subcommand's --help, unknown options and missing
// arguments; negative numbers as arguments and option values; the format an output is written
// in, chosen from its extension or --format; and the exact layout of the --json output.
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

// Builds a w x h image of pixel format code `code` from `values` in row order, moves it into a
// fresh document with the given description and saves it under dir as `name` with file-format code
// 3, the code info later reports for these files. A failed save is recorded with EXPECT rather
// than ASSERT, since gtest's ASSERT macros only work in functions returning void. The path is
// returned either way.
std::string saveNative(const test::TempDir& dir, const std::string& name, int w, int h, int code,
                       const std::vector<double>& values, const std::string& description = {}) {
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, code, values);
    // MoveFrom hands the pixels to the document's image, so the save below writes them; img is not
    // touched again.
    doc.image().MoveFrom(img);
    doc.SetDescription(description);
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

/// A failure: status 2, nothing on stdout, one line on stderr starting with the program's name
/// and holding every needle.
void expectError(const CliRun& r, const std::vector<std::string>& needles) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // An empty stderr must stop the test here: with an empty string, find('\n') gives npos and
    // size() - 1 wraps to npos too, so the one-line check below would pass on nothing.
    ASSERT_FALSE(r.err.empty());
    // The first newline must be the last character, which means exactly one line ending in a
    // newline; for "tarnu-cli: x\n" both sides are 12. Output with no newline gives npos and
    // fails.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line:\n" << r.err;
    // rfind with start 0 can only match at position 0, so it returns 0 exactly when the message
    // begins with the prefix.
    EXPECT_EQ(r.err.rfind("tarnu-cli: ", 0), 0u) << r.err;
    // Each needle is checked on its own, so a failure names the text that is missing.
    for (const std::string& n : needles) EXPECT_NE(r.err.find(n), std::string::npos) << n << " not in " << r.err;
}

/// The format whose recogniser takes the file, or null.
const FormatInfo* sniffedFormat(const std::string& path) {
    // An unreadable file gives null, the same result as a file that no format recognises.
    std::vector<std::byte> bytes;
    if (!readWholeFile(path, bytes)) return nullptr;
    // The recogniser sees at most kSniffBytes from the start, plus the whole size; std::min keeps
    // the view inside the bytes read when the file is shorter than that.
    return sniffImageFormat({bytes.data(), std::min(kSniffBytes, bytes.size())}, bytes.size());
}

/// A folder with a 4 x 3 16-bit image "in.dat" (values 10 y + x + 1), a second one "in2.dat"
/// and a 5 x 3 "odd.flt"-free setting for every subcommand.
struct Scene {
    // Every file of a test lives in this folder, and each cli call is given it.
    test::TempDir dir;
    std::string in, in2;
    // Row-major values 10 y + x + 1, so pixel (0,0) is 1, (1,0) is 2 and (3,2) is 24; the expected
    // outputs of the tests are traced from these.
    Scene() {
        std::vector<double> v;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) v.push_back(10 * y + x + 1);
        in = saveNative(dir, "in.dat", 4, 3, 16, v, "scene");
        in2 = saveNative(dir, "in2.dat", 4, 3, 16, v);
    }
    // The quoted path of a file in the folder, ready to paste into a command line; the file need
    // not exist.
    std::string q(const std::string& name) const { return quote(dir.path(name)); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// every subcommand: --help, an unknown option, a missing argument

TEST(CliArgs, EverySubcommandHelpsRefusesUnknownOptionsAndMissingArguments) {
    Scene s;
    // Quoted once here because almost every row repeats them.
    const std::string in = quote(s.in), in2 = quote(s.in2);
    struct Row {
        std::string command;
        std::string valid;   // arguments that run (or would run) the command
        std::string missing; // too few arguments
        std::string says;    // what the message for missing arguments holds
    };
    // An empty missing entry runs the command with no arguments at all. The valid arguments are
    // also the base of the unknown-option checks, so a refusal there comes from the option alone.
    const Row rows[] = {
        {"info", in, "", "info wants one FILE"},
        {"values", in + " 0 0 1 1", in + " 0 0 1", "values wants FILE X0 Y0 X1 Y1"},
        {"convert", in + " " + s.q("o.dat"), in, "convert wants IN and OUT"},
        {"render", in + " " + s.q("o.png"), in, "render wants IN and OUT.png"},
        {"stretch", in + " " + s.q("o.png") + " --equalize", in + " --equalize",
         "stretch wants IN, OUT.png and a stretch"},
        {"histogram", in, "", "histogram wants IN"},
        {"transect", in + " 0,0,3,0", in, "transect wants IN and X0,Y0,X1,Y1"},
        {"filter", "mean " + in + " " + s.q("o.dat"), "mean " + in, "filter wants NAME IN OUT"},
        {"formula", "-e '@1;' " + in + " --out " + s.q("f"), "-e '@1;'", "formula wants -e TEXT or FILE.frm"},
        {"mean", in + " " + in2 + " " + s.q("m.dat"), in + " " + s.q("m.dat"), "mean wants two or more inputs"},
        {"set", "make " + s.q("o.set") + " " + in + " " + in2, "make " + s.q("o.set"), "set make wants OUT.set"},
        {"composite", in + " " + in + " " + in + " " + s.q("o.bmp"), in + " " + in + " " + in,
         "composite wants R G B and OUT"},
        {"profile", s.q("p.set") + " 0 0", s.q("p.set") + " 0", "profile wants SET, X and Y"},
        {"scattergram", in + " " + in2 + " " + s.q("s.sct"), in + " " + in2, "scattergram wants X, Y and OUT.sct"},
        {"pca", in + " " + in2 + " --out " + s.q("p") + " --components 0", "", "pca wants two or more images"},
        {"list", in, "", "usage: tarnu-cli list FILE"},
        {"read", in + " 1 " + s.q("r.dat"), in, "usage: tarnu-cli read FILE ITEM OUT"},
        {"palette", "make --from 0,0,0 --to 9,9,9 " + s.q("p.pal"), "make --from 0,0,0 --to 9,9,9",
         "palette make wants"},
        {"training", "add " + s.q("t.tbl") + " --rect 0,0,2,2 --class 1", "add", "training add wants one TABLE.tbl"},
        {"classify", "unsupervised " + in + " " + in2 + " " + s.q("c.dat"), "unsupervised " + in,
         "classify unsupervised wants IN... and OUT"},
        {"accuracy", in + " " + s.q("t.tbl"), in, "accuracy wants CLASSIMAGE and TESTTABLE.tbl"},
        {"separability", s.q("t.tbl") + " " + in, s.q("t.tbl"), "separability wants TABLE.tbl and IN..."},
        {"coords", in, "", "coords wants one IMAGE"},
        {"gcp", "fit " + s.q("g.csv"), "fit", "gcp fit wants one GCPS file"},
        {"resample", in + " " + s.q("rs.dat") + " --method nearest", in + " --method nearest",
         "resample wants IN and OUT"},
    };
    // ASSERT, since the column check below parses this output.
    const CliRun top = cli(s.dir, "--help");
    ASSERT_EQ(top.status, 0);
    // Every summary starts in one column, after at least two spaces.
    {
        // Every line after the usage line must have a gap of two or more spaces after its command
        // part, and the first non-space after that gap must fall in the same column on every line.
        std::istringstream lines(top.out);
        std::string line;
        std::getline(lines, line); // usage
        std::size_t column = std::string::npos;
        while (std::getline(lines, line)) {
            // Searching from index 2 skips the two-space indent at the start of each command line,
            // so the gap found is the one between the command's syntax and its summary.
            const std::size_t gap = line.find("  ", 2);
            ASSERT_NE(gap, std::string::npos) << line;
            const std::size_t start = line.find_first_not_of(' ', gap);
            // The first line fixes the column that all later lines must match.
            if (column == std::string::npos) column = start;
            EXPECT_EQ(start, column) << line;
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        // The command must be listed in the top help on a line of two spaces, its name and a
        // space; the trailing space keeps one name from matching as the prefix of a longer one.
        EXPECT_NE(top.out.find("\n  " + row.command + " "), std::string::npos) << top.out;
        for (const char* flag : {" --help", " -h"}) {
            // Both spellings must print the command's own help on stdout and exit 0 with nothing
            // on stderr.
            const CliRun help = cli(s.dir, row.command + flag);
            EXPECT_EQ(help.status, 0);
            EXPECT_EQ(help.err, "");
            EXPECT_EQ(help.out.rfind("usage: tarnu-cli " + row.command, 0), 0u) << help.out;
            // Every option is listed under the options, at the start of its line.
            EXPECT_NE(help.out.find("\n-h, --help"), std::string::npos) << help.out;
        }
        // --help wins over the arguments, even incomplete ones.
        EXPECT_EQ(cli(s.dir, row.command + " " + row.missing + " --help").status, 0);
        // The arguments are complete here, so the refusal comes from the option alone; these runs
        // would otherwise create the outputs checked at the end. formula --out f names its first
        // result "f 1.dat", which is why that name is in the list.
        expectError(cli(s.dir, row.command + " " + row.valid + " --bogus"), {"unknown option --bogus"});
        expectError(cli(s.dir, row.command + " " + row.valid + " -x"), {"unknown option -x"});
        // A short argument list fails with the row's own wording, still as one error line.
        expectError(cli(s.dir, row.command + " " + row.missing), {row.says});
    }
    // Nothing was written by the refused commands.
    for (const char* name :
         {"o.dat", "o.png", "m.dat", "r.dat", "f 1.dat", "o.set", "o.bmp", "s.sct", "c.dat", "t.tbl", "rs.dat"})
        EXPECT_FALSE(std::filesystem::exists(s.dir.path(name))) << name;
}

// Each row is a whole command line that must fail as one error line: an option given last with no
// value after it is refused naming the option, and the first word is always taken as the command.
TEST(CliArgs, OptionsWithoutTheirValueAndCommandsUnknownOrMissing) {
    Scene s;
    const std::string in = quote(s.in);
    struct Row {
        std::string args;
        std::string says;
    };
    // "--json info" shows that --json is not accepted before the command, and "frobnicate info"
    // that a known command later on does not rescue an unknown first word.
    const Row rows[] = {
        {"info " + in + " --flat", "option --flat needs a value"},
        {"info " + in + " --item", "option --item needs a value"},
        {"convert " + in + " " + s.q("o.dat") + " --area", "option --area needs a value"},
        {"histogram " + in + " --rect", "option --rect needs a value"},
        {"stretch " + in + " " + s.q("o.png") + " --linear", "option --linear needs a value"},
        {"filter mean " + in + " " + s.q("o.dat") + " --size", "option --size needs a value"},
        {"formula " + in + " -e", "option -e needs a value"},
        {"", "no command given (try tarnu-cli --help)"},
        {"frobnicate", "unknown command frobnicate (try --help)"},
        {"--bogus", "unknown command --bogus (try --help)"},
        {"--json info " + in, "unknown command --json (try --help)"},
        {"frobnicate info " + in, "unknown command frobnicate (try --help)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        expectError(cli(s.dir, row.args), {row.says});
    }
    // Given twice, the last value counts.
    const CliRun twice = cli(s.dir, "transect " + in + " 0,0,1,0 --out " + s.q("a.tsc") + " --out " + s.q("b.tsc"));
    // The same option given twice is not an error.
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_FALSE(std::filesystem::exists(s.dir.path("a.tsc")));
    // Only the last --out is written; the earlier value is dropped, not written as well.
    EXPECT_TRUE(std::filesystem::exists(s.dir.path("b.tsc")));
}

// Each row adds four reading options the command does not use; the run must still succeed with
// nothing on stderr.
TEST(CliArgs, ReadingOptionsACommandDoesNotUseAreStillTaken) {
    // Every command has always taken the options of reading files; those it does not use are
    // left out of its help but not refused.
    Scene s;
    const std::string in = quote(s.in);
    const std::string unused = " --json --properties --format dat --grid 2";
    const std::string rows[] = {
        "values " + in + " 0 0 2 1" + unused,
        "transect " + in + " 0,0,1,0" + unused,
        "render " + in + " " + s.q("o.png") + unused,
        "stretch " + in + " " + s.q("o.png") + " --equalize" + unused,
        "formula -e '@1;' " + in + " --out " + s.q("f") + unused,
    };
    for (const std::string& args : rows) {
        SCOPED_TRACE(args);
        const CliRun r = cli(s.dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    // --json leaves values' plain text alone: the two 16-bit pixels of row 0 come out zero-padded
    // to five digits and tab-separated, as without it.
    EXPECT_EQ(cli(s.dir, "values " + in + " 0 0 2 1 --json").out, "00001\t00002\n");
    const CliRun help = cli(s.dir, "values --help");
    // The help leaves --json out, while --flat still starts a line of it.
    EXPECT_EQ(help.out.find("--json"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n--flat "), std::string::npos) << help.out;
}

// Copies the input to a file literally named mean, then converts mean to info, both words being
// taken as file names after the command.
TEST(CliArgs, AnArgumentNamedLikeACommandIsAnArgument) {
    Scene s;
    std::filesystem::copy_file(s.in, s.dir.path("mean"));
    // Running from inside the folder lets the bare words be file names; std::system returns the
    // shell's status, which must be 0.
    const std::string cmd = "cd " + quote(s.dir.dir().string()) + " && " + quote(TARNU_CLI_PATH) + " convert mean info";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The output named info has no extension and is written in the native dat format, as any
    // output without an extension is.
    EXPECT_EQ(sniffedFormat(s.dir.path("info")), findImageFormat("dat"));
}

// ---------------------------------------------------------------------------------------------
// negative numbers

TEST(CliArgs, NegativeNumbersAreValuesNotOptions) {
    // Each row either succeeds with an exact stdout or fails with an error holding its wording;
    // leading minus signs in positional arguments and option values must be read as numbers, never
    // as unknown options.
    Scene s;
    const std::string in = quote(s.in);
    struct Row {
        std::string args;
        int status;
        std::string out;  // stdout of a success
        std::string says; // the error message of a failure
    };
    // transect prints sample index and value, "?" outside. For -3,0,1,0 the samples lie at x =
    // -3..1 on row 0: three are outside, then x = 0 gives 1 and x = 1 gives 2. For 1,-2,1,1 rows
    // -2 and -1 are outside, row 0 gives 2 and row 1 gives 12. The third row puts an option before
    // the line and still prints its two samples. --bands must lie within 1..1 because the image
    // has one band.
    const Row rows[] = {
        // A line that starts left of the image: samples outside are "?".
        {"transect " + in + " -3,0,1,0", 0, "0\t?\n1\t?\n2\t?\n3\t1\n4\t2\n", ""},
        {"transect " + in + " 1,-2,1,1", 0, "0\t?\n1\t?\n2\t2\n3\t12\n", ""},
        {"transect " + in + " --out " + s.q("t.tsc") + " -1,-1,0,0", 0, "0\t?\n1\t1\n", ""},
        {"values " + in + " -1 0 1 1", 2, "", "the rectangle lies outside the 4 x 3 image"},
        {"histogram " + in + " --rect -2,0,2,2", 2, "", "--rect must have an area inside the 4 x 3 image"},
        {"stretch " + in + " " + s.q("o.png") + " --equalize --rect -1,0,2,2", 2, "",
         "--rect must have an area inside the 4 x 3 image"},
        {"filter mean " + in + " " + s.q("o.dat") + " --rect -2,0,10,10", 2, "", "--rect lies outside the 4 x 3 image"},
        {"formula -e '@1;' " + in + " --rect -2,0,10,10", 2, "", "--rect must have an area inside the 4 x 3 image"},
        {"convert " + in + " " + s.q("o.dat") + " --area -1,0,2,2", 2, "", "--area lies outside the 4 x 3 image"},
        {"convert " + in + " " + s.q("o.dat") + " --step -1,1", 2, "", "--step wants SX,SY, both at least 1"},
        {"convert " + in + " " + s.q("o.dat") + " --bands -1,1", 2, "", "--bands must lie within 1..1"},
        {"convert " + in + " " + s.q("o.dat") + " --grid -0.5", 2, "", "--grid wants a pixel size above 0: -0.5"},
        {"info " + in + " --item -1", 2, "", "--item wants an item number from 1"},
        {"stretch " + in + " " + s.q("o.png") + " --linear -1,20", 2, "", "--linear wants LO,HI"},
        {"filter lee " + in + " " + s.q("o.dat") + " --looks -2", 2, "", "looks"},
        {"formula -e '@1;' " + in + " --type -8", 2, "", "--type wants one of"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const CliRun r = cli(s.dir, row.args);
        // Successes compare stdout exactly, failures go through expectError.
        if (row.status == 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, row.out);
        } else {
            expectError(r, {row.says});
        }
    }
}

TEST(CliArgs, NegativeOptionValuesReachTheCommand) {
    Scene s;
    // A formula whose text starts with a minus, and nulls written as a negative number.
    CliRun r = cli(s.dir, "formula -e '-@1;' " + quote(s.in) + " --type 33 --out " + s.q("neg"));
    ASSERT_EQ(r.status, 0) << r.err;
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(s.dir.path("neg 1.dat"), q, docs).ok());
    // The formula negates each pixel, so (3,2), holding 10 * 2 + 3 + 1 = 24, reads back as -24.
    EXPECT_EQ(docs[0]->image().GetValue(3, 2), -24);
    // @1 * 0 - 7 makes every pixel -7.
    r = cli(s.dir, "formula -e '@1 * 0 - 7;' " + quote(s.in) + " --type 33 --out " + s.q("seven"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = cli(s.dir, "values " + s.q("seven 1.dat") + " 0 0 2 1");
    ASSERT_EQ(r.status, 0) << r.err;
    // values prints the negative numbers with their sign, "-7" for each of the two pixels of row
    // 0.
    EXPECT_EQ(r.out, "-7\t-7\n");
}

// ---------------------------------------------------------------------------------------------
// the output's format: from its extension, or --format when they agree

TEST(CliArgs, TheOutputsExtensionChoosesItsFormat) {
    // Each output name is converted and the written bytes are recognised again, so the check
    // compares recognised formats, not names.
    Scene s;
    struct Row {
        std::string out;
        std::string format; // the keyword of the format written
    };
    // Extensions match in any case; .rle and .dib also write bmp, and a name with no extension
    // writes dat.
    const Row rows[] = {
        {"a.bmp", "bmp"}, {"b.gif", "gif"}, {"c.pcx", "pcx"}, {"d.bin", "bin"}, {"e.dat", "dat"},
        {"f", "dat"},     {"G.BMP", "bmp"}, {"h.Gif", "gif"}, {"i.rle", "bmp"}, {"j.dib", "bmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        const CliRun r = cli(s.dir, "convert " + quote(s.in) + " " + s.q(row.out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sniffedFormat(s.dir.path(row.out)), findImageFormat(row.format));
    }
    // A dot in a folder's name is no extension.
    std::filesystem::create_directory(s.dir.path("v1.5"));
    // The only dot is in the folder's name, so plain has no extension and gets dat.
    ASSERT_EQ(cli(s.dir, "convert " + quote(s.in) + " " + s.q("v1.5/plain")).status, 0);
    EXPECT_EQ(sniffedFormat(s.dir.path("v1.5/plain")), findImageFormat("dat"));
    // mean and filter choose theirs the same way (and read, below).
    ASSERT_EQ(cli(s.dir, "mean " + quote(s.in) + " " + quote(s.in2) + " " + s.q("m.gif")).status, 0);
    EXPECT_EQ(sniffedFormat(s.dir.path("m.gif")), findImageFormat("gif"));
    ASSERT_EQ(cli(s.dir, "filter mean " + quote(s.in) + " " + s.q("f.pcx")).status, 0);
    EXPECT_EQ(sniffedFormat(s.dir.path("f.pcx")), findImageFormat("pcx"));
    // .raw is claimed by no format, so --format bin alone decides what is written.
    ASSERT_EQ(cli(s.dir, "filter mean " + quote(s.in) + " " + s.q("f.raw") + " --format bin").status, 0);
    EXPECT_EQ(sniffedFormat(s.dir.path("f.raw")), findImageFormat("bin"));
}

// Each row fails: an extension that no written format has (.tif, .png, .jpg) is refused naming the
// file and the extension, and a --format that disagrees with the extension is refused naming both.
// mean, read and filter follow the same rules as convert.
TEST(CliArgs, AnExtensionNoWrittenFormatHasOrThatDisagreesWithFormatIsRefused) {
    Scene s;
    const std::string in = quote(s.in);
    struct Row {
        std::string args;
        std::vector<std::string> says;
    };
    const Row rows[] = {
        {"convert " + in + " " + s.q("o.tif"), {"o.tif", ".tif", "--format"}},
        {"convert " + in + " " + s.q("o.png"), {"o.png", ".png", "--format"}},
        {"convert " + in + " " + s.q("o.dat") + " --format bmp", {"--format bmp", ".dat"}},
        {"convert " + in + " " + s.q("o.bmp") + " --format dat", {"--format dat", ".bmp"}},
        {"convert " + in + " " + s.q("o.gif") + " --format pcx", {"--format pcx", ".gif"}},
        {"convert " + in + " " + s.q("o.tif") + " --format bin", {"--format bin", ".tif"}},
        {"mean " + in + " " + quote(s.in2) + " " + s.q("o.bmp") + " --format bin", {"--format bin", ".bmp"}},
        {"mean " + in + " " + quote(s.in2) + " " + s.q("o.jpg"), {"o.jpg", ".jpg"}},
        {"read " + in + " 1 " + s.q("o.tif"), {"o.tif", ".tif"}},
        {"filter mean " + in + " " + s.q("o.tif"), {"o.tif", ".tif"}},
        {"filter mean " + in + " " + s.q("o.dat") + " --format gif", {"--format gif", ".dat"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        expectError(cli(s.dir, row.args), row.says);
    }
    // Only in.dat and in2.dat may be in the folder, so no refused command left a file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.dir.dir()), {}), 2) << "only the inputs";
    // --format names the format of an extension no format claims.
    const CliRun raw = cli(s.dir, "convert " + in + " " + s.q("o.raw") + " --format bin");
    ASSERT_EQ(raw.status, 0) << raw.err;
    // 4 x 3 pixels of 2 bytes each is 24 bytes: the bin output is the pixel data with no header.
    EXPECT_EQ(std::filesystem::file_size(s.dir.path("o.raw")), 4u * 3u * 2u);
    // Agreeing --format and extension, in any case.
    ASSERT_EQ(cli(s.dir, "convert " + in + " " + s.q("o.PCX") + " --format pcx").status, 0);
    EXPECT_EQ(sniffedFormat(s.dir.path("o.PCX")), findImageFormat("pcx"));
}

// ---------------------------------------------------------------------------------------------
// --json: the layout scripts read

TEST(CliArgs, InfoJsonLayoutIsOneObjectPerLineWithKeysInOrder) {
    Scene s;
    // A tab, double quotes, a backslash and the control byte 0x01, each of which JSON needs
    // escaped.
    const std::string desc = std::string("tab\there \"q\" \\ ctl\x01 end");
    // Two 32-bit float pixels (code 34): 0.1 and -2.5.
    saveNative(s.dir, "one.dat", 2, 1, 34, {0.1, -2.5}, desc);
    CliRun r = cli(s.dir, "info --json " + s.q("one.dat"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"name\": \"one.dat\", \"width\": 2, \"height\": 1, \"pixel_format\": 34, "
                     "\"pixel_format_name\": \"32-bit float\", \"file_format\": 3, \"min\": -2.5, "
                     "\"max\": 0.10000000149011612, \"second_lowest\": 0.10000000149011612, "
                     "\"second_highest\": -2.5, \"display_min\": -2.5, \"display_max\": 0.10000000149011612, "
                     "\"null_value\": null, \"null_rule\": 0, "
                     "\"description\": \"tab\\there \\\"q\\\" \\\\ ctl\\u0001 end\", "
                     "\"coordinates\": {\"type\": 0, \"type_name\": \"pixel\", \"order\": 1, \"pixel_width\": 1, "
                     "\"pixel_height\": 1}}\n");
}

TEST(CliArgs, JsonArraysKeepTheirFraming) {
    test::TempDir dir;
    // Three bands: an array with one object a line.
    std::vector<unsigned char> b(4 * 2 * 3, 7);
    test::writeFile(dir.path("scene.bin"), b);
    CliRun r = cli(dir, "info --json " + quote(dir.path("scene.bin")) + " --flat 0,4,2,8,3,bsq");
    ASSERT_EQ(r.status, 0) << r.err;
    // Several bands give an array: "[" alone on the first line, then one object per line, each
    // band named by inserting " #01", " #02" ... before the extension.
    ASSERT_EQ(r.out.rfind("[\n{\"name\": \"scene #01.bin\", ", 0), 0u) << r.out;
    // Objects are parted by a comma at the end of the line.
    EXPECT_NE(r.out.find("}},\n{\"name\": \"scene #02.bin\", "), std::string::npos) << r.out;
    // The last object closes its coordinates object and itself, then "]" stands on its own line.
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "}}\n]\n") << r.out;
    // A histogram of a colour image: three series, parted by ",\n ".
    PackedBitmap rgb = PackedBitmap::allocate(2, 1, 24);
    CImageDoc doc;
    doc.SetImage(std::move(rgb), 1, {}, DataKind::Unsigned, nullptr);
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("rgb.dat"), 3).ok());
    r = cli(dir, "histogram --json " + quote(dir.path("rgb.dat")));
    ASSERT_EQ(r.status, 0) << r.err;
    // The output opens with "[" directly followed by the first series' object: start 0, width 1
    // and the count list.
    EXPECT_EQ(r.out.rfind("[{\"start\": 0, \"width\": 1, \"counts\": [2,0,0,", 0), 0u) << r.out;
    // Three newlines: two from the separators ",\n " and one at the very end, so each series fills
    // one line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_NE(r.out.find("},\n {\"start\": 0, "), std::string::npos) << r.out;
    // The array closes right after the last object.
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "}]\n") << r.out;
}
