// The formula document: .frm text round trips, the size limit, compilation with the title,
// the clipboard block, and the checks that decide where a formula may be applied.
#include "formula/formula_doc.h"

#include "formula/formula_eval.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tarnu;

namespace {

// Reads the whole file back as raw bytes, so what was written can be compared byte for byte.
std::vector<unsigned char> fileBytes(const std::string& path) { return test::readFile(path); }

} // namespace

TEST(FormulaDoc, SaveWritesTheTextUnchangedWithoutTerminator) {
    test::TempDir dir;
    CFormulaDoc doc;
    // The text mixes a CRLF line end, a bare LF and two bytes above 0x7F, and has no final
    // newline. An exact match after saving therefore shows that no line ends are converted, no
    // bytes are recoded and nothing is appended.
    const std::string text = "# ndvi\r\n(@2 - @1) / (@2 + @1);\n\xE9\xFF";
    doc.SetText(text);
    EXPECT_TRUE(doc.IsModified());
    const std::string path = dir.path("ndvi.frm");
    ASSERT_TRUE(doc.OnSaveDocument(path).ok());
    // Saving clears the modified flag that SetText raised and records the path, which DisplayName
    // reduces to the bare file name on the reopened copy.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetPathName(), path);
    const auto bytes = fileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

    CFormulaDoc back;
    ASSERT_TRUE(back.OnOpenDocument(path).ok());
    EXPECT_EQ(back.GetText(), text);
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(back.DisplayName(), "ndvi.frm");
}

TEST(FormulaDoc, EmptyTextSavesAnEmptyFile) {
    test::TempDir dir;
    CFormulaDoc doc;
    // A new document that has no text may still be saved, and the file it writes has no bytes at
    // all.
    EXPECT_TRUE(doc.CanSaveAs());
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("empty.frm")).ok());
    EXPECT_EQ(std::filesystem::file_size(dir.path("empty.frm")), 0u);
    CFormulaDoc back;
    ASSERT_TRUE(back.OnOpenDocument(dir.path("empty.frm")).ok());
    EXPECT_EQ(back.GetText(), "");
}

TEST(FormulaDoc, FilesOverTheLimitAreRefusedAndTheDocumentKeepsItsText) {
    test::TempDir dir;
    const std::string atLimit = dir.path("at.frm"), over = dir.path("over.frm");
    {
        std::ofstream f(atLimit, std::ios::binary);
        f << std::string(CFormulaDoc::kMaxTextBytes, '1');
    }
    {
        std::ofstream f(over, std::ios::binary);
        f << std::string(CFormulaDoc::kMaxTextBytes + 1, '1');
    }
    CFormulaDoc doc;
    // The document gets text before the failing open, so the test can see that a refused open
    // leaves both the text and the empty path name as they were.
    doc.SetText("@1;");
    Result r = doc.OnOpenDocument(over);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.id(), Msg::FileTooLarge);
    EXPECT_EQ(r.text(), "The file is too large to open.");
    EXPECT_EQ(doc.GetText(), "@1;");
    EXPECT_TRUE(doc.GetPathName().empty());
    ASSERT_TRUE(doc.OnOpenDocument(atLimit).ok());
    EXPECT_EQ(doc.GetText().size(), CFormulaDoc::kMaxTextBytes);
    // Bytes handed over directly obey the same limit.
    std::vector<std::byte> big(CFormulaDoc::kMaxTextBytes + 1, std::byte{'1'});
    EXPECT_EQ(doc.ReadFile(big).id(), Msg::FileTooLarge);
    // A file that is not there.
    EXPECT_EQ(doc.OnOpenDocument(dir.path("missing.frm")).id(), Msg::FailedToOpen);
}

TEST(FormulaDoc, FilesThatCannotBeReadSayWhy) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path("folder.frm"));
    // mkfifo creates a named pipe, a path that exists but is not a regular file. Together with a
    // directory and a missing path, it covers the three reasons the message can give.
    ASSERT_EQ(::mkfifo(dir.path("pipe.frm").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.frm"), "No such file or directory"},
        {dir.path("folder.frm"), "Is a directory"},
        {dir.path("pipe.frm"), "Is a named pipe, not a file"},
    };
    for (const auto& [path, reason] : cases) {
        CFormulaDoc doc;
        const Result r = doc.OnOpenDocument(path);
        EXPECT_EQ(r.id(), Msg::FailedToOpen);
        // The message is a fixed sentence, then the path, then the reason in parentheses. The
        // first two reasons read like the standard system error texts.
        EXPECT_EQ(r.text(), "Failed to open document. " + path + " (" + reason + ")");
    }
}

TEST(FormulaDoc, CompileReturnsMinusOneOrTheErrorOffsetAndKeepsTheText) {
    CFormulaDoc doc;
    doc.SetText("@1 + @2;");
    // Compile returns -1 on success; otherwise it returns the character offset of the error.
    EXPECT_EQ(doc.Compile("sum.frm"), -1);
    EXPECT_EQ(doc.LastError(), Msg::None);
    ASSERT_TRUE(doc.Code().has_value());
    EXPECT_EQ(doc.Code()->statementCount(), 1);
    EXPECT_EQ(doc.Code()->highestImage(), 2);
    EXPECT_EQ(doc.Code()->title(), "sum.frm");
    // The compiled block always has the fixed size kFormulaCodeBytes, however short the formula
    // is.
    EXPECT_EQ(doc.CodeBytes().size(), static_cast<std::size_t>(kFormulaCodeBytes));

    doc.SetText("@1 + ;");
    const int offset = doc.Compile("bad");
    // "@1 + ;" is six characters long, so the offset may point anywhere in the text up to and
    // including its end; the exact position is not pinned.
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, 6);
    EXPECT_EQ(doc.LastError(), Msg::FormulaSyntaxError);
    // A failed compile discards the code from the earlier successful compile instead of keeping
    // it, while the text stays unchanged for the user to correct.
    EXPECT_FALSE(doc.Code().has_value());
    EXPECT_TRUE(doc.CodeBytes().empty());
    EXPECT_EQ(doc.GetText(), "@1 + ;");

    // Without a title argument the document's name is stored.
    doc.SetText("@1;");
    // With no title argument, Compile stores the last component of the path name, here "one.frm".
    doc.SetPathName("/tmp/one.frm");
    EXPECT_EQ(doc.Compile(), -1);
    EXPECT_EQ(doc.Code()->title(), "one.frm");
}

TEST(FormulaDoc, CompilingPartOfTheTextGivesAFormulaOfThatPart) {
    CFormulaDoc doc;
    doc.SetText("@1 * 2; @3 + 1;");
    // CompileText compiles only the string passed in. The document text also names @3, yet the
    // result has one statement whose highest image is 1.
    EXPECT_EQ(doc.CompileText("@1 * 2;", "part"), -1);
    EXPECT_EQ(doc.Code()->statementCount(), 1);
    EXPECT_EQ(doc.Code()->highestImage(), 1);
}

TEST(FormulaDoc, TheClipboardBlockRunsAsItsOwnCopy) {
    CFormulaDoc doc;
    doc.SetText("@1 * 3;");
    ASSERT_EQ(doc.Compile("x3"), -1);
    // The bytes are copied out before the text is broken, so the copy alone must carry everything
    // FormulaOperation needs, including the title.
    const std::vector<std::byte> block = doc.CodeBytes();
    doc.SetText("@1 +;");
    EXPECT_GE(doc.Compile("broken"), 0); // the document's code is gone, the copy is not
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    FormulaOperation op;
    ASSERT_TRUE(op.SetCode(block).ok());
    EXPECT_EQ(op.Title(), "x3");
    op.m_images = {&a};
    ASSERT_TRUE(op.Run().ok());
    ASSERT_EQ(op.Results().size(), 1u);
    // Image a is two pixels wide and one high, holding 1 and 2. Pixel (1, 0) is 2, and "@1 * 3"
    // turns it into 6.
    EXPECT_EQ(op.Results()[0].GetValue(1, 0), 6);
    EXPECT_STREQ(CFormulaDoc::kClipboardFormat, "WinTarnu Formula");
}

TEST(FormulaDoc, WhereAFormulaMayBeApplied) {
    // With a first argument of 0 or 1 a new image is allowed, and with 2 it is refused. For a
    // single image, 2 yields a question about connecting images rather than a plain refusal. For a
    // set, the first argument is held against the third: 2 against 2 passes, and 3 against 2 asks
    // for more images.
    EXPECT_TRUE(CheckFormulaApplication(0, FormulaApplyTo::NewImage).ok());
    EXPECT_TRUE(CheckFormulaApplication(1, FormulaApplyTo::NewImage).ok());
    Result r = CheckFormulaApplication(2, FormulaApplyTo::NewImage);
    EXPECT_EQ(r.id(), Msg::FormulaNotForNewImage);
    EXPECT_EQ(r.text(), "This formula cannot be applied to a new image");
    EXPECT_TRUE(CheckFormulaApplication(1, FormulaApplyTo::SingleImage).ok());
    Result c = CheckFormulaApplication(2, FormulaApplyTo::SingleImage);
    EXPECT_EQ(c.id(), Msg::ConnectImages);
    EXPECT_EQ(c.text(), "Do you wish to connect the current image with other images?");
    EXPECT_TRUE(CheckFormulaApplication(2, FormulaApplyTo::Set, 2).ok());
    Result s = CheckFormulaApplication(3, FormulaApplyTo::Set, 2);
    EXPECT_EQ(s.id(), Msg::NeedMoreImages);
    EXPECT_EQ(s.text(), "To apply this formula you must select more images ");
}
