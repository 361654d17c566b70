// The filter form: the size combos and the grid, edits that mark the document modified and are
// checked before they go in, and copy and paste of filter blocks through the clipboard.
#include "app/settings.h"
#include "filters/filter_doc.h"
#include "filters/ui/filter_form.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

using namespace tarnu;

namespace {

// Copies the byte vector into a QByteArray so it can be compared with clipboard data.
QByteArray bytesOf(const std::vector<std::byte>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

/// Types text into an edit box as the user would (replacing what it holds).
void type(QLineEdit* edit, const QString& text) {
    // Key events are used rather than setText, so the form handles the edit as typed input.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class FilterFormTest : public QObject {
    Q_OBJECT
    Settings m_settings;
    // The form is built on a reference to this document, so the document must outlive the form.
    std::unique_ptr<CFilterDoc> m_doc;
    std::unique_ptr<CFilterForm> m_form;
    // Every text passed to the form's message sink, in order.
    QStringList m_messages;

    void makeForm() {
        m_form = std::make_unique<CFilterForm>(*m_doc, &m_settings);
        // Messages are collected here instead of being shown.
        m_form->setMessageSink([this](const QString& t) { m_messages << t; });
        m_form->show();
    }

private slots:
    // Runs before every test: fresh settings with automatic gain and offset off, so copies keep
    // what was typed, and an empty document with a new form.
    void init() {
        m_settings = Settings{};
        m_settings.filterAutoCustom = false;
        m_messages.clear();
        m_doc = std::make_unique<CFilterDoc>();
        makeForm();
    }
    // The form is destroyed before the document it refers to.
    void cleanup() {
        m_form.reset();
        m_doc.reset();
    }

    void newDocumentShowsAThreeByThreeZeroKernel() {
        QCOMPARE(m_form->rowBox()->currentIndex(), 0);
        QCOMPARE(m_form->colsBox()->currentIndex(), 0);
        QCOMPARE(m_form->rowBox()->count(), 7);
        QCOMPARE(m_form->rowBox()->itemText(6), QStringLiteral("15"));
        // The combos carry control ids 1006 for rows and 1007 for columns.
        QCOMPARE(m_form->rowBox()->property("controlId").toInt(), 1006);
        QCOMPARE(m_form->colsBox()->property("controlId").toInt(), 1007);
        // The size hint is three cells each way plus one pixel.
        QCOMPARE(m_form->grid()->sizeHint(), QSize(3 * KernelGrid::kCellWidth + 1, 3 * KernelGrid::kCellHeight + 1));
        QCOMPARE(m_form->cellEdit()->text(), QStringLiteral("0"));
        QCOMPARE(m_form->gainEdit()->text(), QStringLiteral("1"));
        QCOMPARE(m_form->offsetEdit()->text(), QStringLiteral("0"));
        QVERIFY(!m_doc->IsModified());
    }

    void sizeCombosResizeTheGridAndKeepTheSelectionInside() {
        QVERIFY(m_form->selectCell(2, 1));
        // Index 3 gives 2 × 3 + 3 = 9 rows; the columns stay 3 and the resize marks the document
        // modified.
        m_form->rowBox()->setCurrentIndex(3); // 9 rows
        QCOMPARE(m_doc->GetRows(), 9);
        QCOMPARE(m_doc->GetColumns(), 3);
        QVERIFY(m_doc->IsModified());
        QCOMPARE(m_form->grid()->sizeHint().height(), 9 * KernelGrid::kCellHeight + 1);
        QCOMPARE(m_form->selectedRow(), 2);
        QVERIFY(m_form->selectCell(8, 2));
        m_form->colsBox()->setCurrentIndex(6); // 15 columns
        QCOMPARE(m_doc->GetColumns(), 15);
        QVERIFY(m_form->selectCell(7, 14));
        // Shrinking pulls the selection back inside, in both directions.
        m_form->rowBox()->setCurrentIndex(0);
        m_form->colsBox()->setCurrentIndex(1);
        QCOMPARE(m_doc->GetRows(), 3);
        QCOMPARE(m_doc->GetColumns(), 5);
        QCOMPARE(m_form->selectedRow(), 2);
        QCOMPARE(m_form->selectedColumn(), 4);
        QCOMPARE(m_form->grid()->sizeHint(), QSize(5 * KernelGrid::kCellWidth + 1, 3 * KernelGrid::kCellHeight + 1));
        // The edit box lies over the selected cell.
        QVERIFY(m_form->grid()->cellRect(2, 4).contains(m_form->cellEdit()->geometry()));
    }

    void anEvenSizeFromAFileKeepsItsOtherSide() {
        FilterKernel k;
        k.columns = 4;
        k.rows = 15;
        QVERIFY(m_doc->SetKernel(k));
        m_form->refresh();
        // An even side of 4 from a file maps to index (4 - 3) / 2 = 0 by integer division, and
        // changing the rows leaves that 4 untouched.
        QCOMPARE(m_form->colsBox()->currentIndex(), 0); // (4 - 3) / 2
        QCOMPARE(m_form->rowBox()->currentIndex(), 6);
        m_form->rowBox()->setCurrentIndex(2);
        QCOMPARE(m_doc->GetRows(), 7);
        QCOMPARE(m_doc->GetColumns(), 4);
    }

    void typingInACellMarksModifiedAndMovingTakesTheValue() {
        QVERIFY(m_form->selectCell(1, 2));
        type(m_form->cellEdit(), "2.5");
        QVERIFY(m_doc->IsModified());
        QVERIFY(m_form->hasPendingEdits());
        // Typing only marks the document modified; the value goes in when the selection moves.
        QCOMPARE(m_doc->GetCoefficient(1, 2), 0.0f); // not taken yet
        QVERIFY(m_form->selectCell(0, 0));
        QCOMPARE(m_doc->GetCoefficient(1, 2), 2.5f);
        QVERIFY(!m_form->hasPendingEdits());
        // Enter takes the value and moves to the next cell, wrapping at the row's end.
        QVERIFY(m_form->selectCell(0, 2));
        type(m_form->cellEdit(), "-7");
        // Enter at (0, 2), the row's end, takes -7 and wraps to (1, 0); Up then returns to (0, 0),
        // which still shows "0".
        QTest::keyClick(m_form->cellEdit(), Qt::Key_Return);
        QCOMPARE(m_doc->GetCoefficient(0, 2), -7.0f);
        QCOMPARE(m_form->selectedRow(), 1);
        QCOMPARE(m_form->selectedColumn(), 0);
        QTest::keyClick(m_form->cellEdit(), Qt::Key_Up);
        QCOMPARE(m_form->selectedRow(), 0);
        QCOMPARE(m_form->cellEdit()->text(), QStringLiteral("0"));
    }

    void gainAndOffsetEditsMarkModified() {
        type(m_form->gainEdit(), "9");
        QVERIFY(m_doc->IsModified());
        m_doc->SetModifiedFlag(false);
        type(m_form->offsetEdit(), "128");
        QVERIFY(m_doc->IsModified());
        // commitEdits writes the typed gain and offset into the document.
        QVERIFY(m_form->commitEdits());
        QCOMPARE(m_doc->GetGain(), 9.0f);
        QCOMPARE(m_doc->GetOffset(), 128.0f);
    }

    void entriesThatAreNotNumbersAreRefused() {
        QVERIFY(m_form->selectCell(1, 1));
        type(m_form->cellEdit(), "abc");
        // The move is refused while the cell holds "abc", and the selection stays at (1, 1).
        QVERIFY(!m_form->selectCell(2, 2));
        QCOMPARE(m_form->selectedRow(), 1);
        QCOMPARE(m_form->selectedColumn(), 1);
        QCOMPARE(m_messages.size(), 1);
        // The message counts rows and columns from 1, so cell (1, 1) is "row 2, column 2".
        QVERIFY(m_messages.last().contains("row 2, column 2"));
        QCOMPARE(m_doc->GetCoefficient(1, 1), 0.0f);
        // A size change is refused too while the cell holds no number.
        m_form->rowBox()->setCurrentIndex(2);
        QCOMPARE(m_doc->GetRows(), 3);
        QCOMPARE(m_form->rowBox()->currentIndex(), 0);
        type(m_form->cellEdit(), "4");
        QVERIFY(m_form->selectCell(2, 2));

        // Each bad gain is refused: empty text, a value beyond float range, infinity, NaN,
        // trailing letters and a comma decimal.
        for (const char* bad : {"", "1e50", "inf", "nan", "3x", "1,5"}) {
            type(m_form->gainEdit(), bad);
            QVERIFY2(!m_form->commitEdits(), bad);
            QVERIFY(m_messages.last().contains("gain"));
            QCOMPARE(m_doc->GetGain(), 1.0f);
        }
        type(m_form->gainEdit(), " 2e3 ");
        type(m_form->offsetEdit(), "--1");
        // The gain is taken before the offset is checked, so a bad offset still leaves the new
        // gain of 2000 in the document.
        QVERIFY(!m_form->commitEdits());
        QVERIFY(m_messages.last().contains("offset"));
        QCOMPARE(m_doc->GetGain(), 2000.0f); // the gain before it went in
        QCOMPARE(m_doc->GetOffset(), 0.0f);
    }

    void valuesShowAsTheShortestTextThatReadsBack() {
        QCOMPARE(CFilterForm::formatValue(0.1f), QStringLiteral("0.1"));
        QCOMPARE(CFilterForm::formatValue(-128.0f), QStringLiteral("-128"));
        // A float third needs eight digits, "0.33333334", to read back exactly.
        QCOMPARE(CFilterForm::formatValue(1.0f / 3.0f), QStringLiteral("0.33333334"));
        QRandomGenerator rng(7);
        for (int i = 0; i < 2000; ++i) {
            // Magnitudes span 10^-8 to 10^8, since bounded excludes its upper limit of 9, and each
            // value must read back to the identical float.
            const float v = static_cast<float>((rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(-8, 9)));
            const auto back = CFilterForm::parseValue(CFilterForm::formatValue(v));
            QVERIFY(back);
            QCOMPARE(*back, v);
        }
    }

    void copyThenPasteGivesTheSameKernel() {
        // Index 1 gives 5 columns while the rows stay 3.
        m_form->colsBox()->setCurrentIndex(1); // 5 x 3
        float n = 1;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) {
                QVERIFY(m_form->selectCell(r, c));
                // Cells get n × 0.25 - 1 for n from 1 to 15, so the first is -0.75 and the last is
                // 2.75.
                type(m_form->cellEdit(), QString::number(n * 0.25 - 1));
                n += 1;
            }
        type(m_form->gainEdit(), "3");
        type(m_form->offsetEdit(), "-1.5");
        QVERIFY(m_form->copy());
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QStringLiteral("application/x-wintarnu-filter")));
        QCOMPARE(filterMimeType(), QStringLiteral("application/x-wintarnu-filter"));
        const QByteArray block = data->data(filterMimeType());
        // 4 × 15 + 16 = 76 bytes: four per coefficient plus sixteen.
        QCOMPARE(block.size(), 4 * 15 + 16);
        QCOMPARE(block, bytesOf(buildFilterBlock(m_doc->kernel())));
        // The last typed cell was not committed by a move, so copy itself took it in.
        QCOMPARE(m_doc->GetCoefficient(2, 4), 2.75f); // the last cell was taken by the copy
        QCOMPARE(m_doc->GetOffset(), -1.5f);

        CFilterDoc other;
        CFilterForm form(other, &m_settings);
        QVERIFY(!other.IsModified());
        CommandState pasteState;
        // 57637 is the paste command id; the new form reports paste as enabled while the clipboard
        // holds a filter block.
        QVERIFY(form.updateCommand(57637, pasteState));
        QVERIFY(pasteState.enabled);
        QVERIFY(form.paste(QApplication::clipboard()->mimeData()));
        QVERIFY(other.kernel() == m_doc->kernel());
        QVERIFY(other.IsModified());
        // After the paste, the combos and grid follow the pasted 5 by 3 size, and the gain and
        // offset boxes show its values.
        QCOMPARE(form.colsBox()->currentIndex(), 1);
        QCOMPARE(form.rowBox()->currentIndex(), 0);
        QCOMPARE(form.grid()->sizeHint().width(), 5 * KernelGrid::kCellWidth + 1);
        QCOMPARE(form.gainEdit()->text(), QStringLiteral("3"));
        QCOMPARE(form.offsetEdit()->text(), QStringLiteral("-1.5"));
    }

    void copyWithAutomaticGainAndOffsetKeepsThemInTheDocument() {
        m_settings.filterAutoCustom = true;
        // An edge kernel sums to 0: gain 1 and offset 128.
        QVERIFY(m_form->selectCell(1, 0));
        type(m_form->cellEdit(), "-1");
        QVERIFY(m_form->selectCell(1, 2));
        type(m_form->cellEdit(), "1");
        type(m_form->gainEdit(), "5");
        QVERIFY(m_form->copy());
        QCOMPARE(m_doc->GetGain(), 1.0f);
        QCOMPARE(m_doc->GetOffset(), 128.0f);
        QCOMPARE(m_form->offsetEdit()->text(), QStringLiteral("128"));
        // A kernel summing to 4: gain 4, offset 0.
        QVERIFY(m_form->selectCell(0, 0));
        // With 4 added at (0, 0) the sum is 4, giving gain 4 and offset 0.
        type(m_form->cellEdit(), "4");
        QVERIFY(m_form->copy());
        QCOMPARE(m_form->gainEdit()->text(), QStringLiteral("4"));
        QCOMPARE(m_form->offsetEdit()->text(), QStringLiteral("0"));
        // The copied block is parsed back to confirm that the clipboard, not only the form, holds
        // the automatic gain.
        const auto k = parseFilterBlock(
            {reinterpret_cast<const std::byte*>(
                 QApplication::clipboard()->mimeData()->data(filterMimeType()).constData()),
             static_cast<std::size_t>(QApplication::clipboard()->mimeData()->data(filterMimeType()).size())});
        QVERIFY(k);
        QCOMPARE(k->gain, 4.0f);
    }

    void copyIsRefusedWhileAnEntryIsNoNumber() {
        // setMimeData takes ownership of this object, so it is not deleted here.
        auto* before = new QMimeData;
        before->setText("unchanged");
        QApplication::clipboard()->setMimeData(before);
        type(m_form->offsetEdit(), "x");
        QVERIFY(!m_form->copy());
        QVERIFY(!QApplication::clipboard()->mimeData()->hasFormat(filterMimeType()));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("unchanged"));
        // The copy data is not built either while the offset holds no number.
        QVERIFY(m_form->makeCopyData() == nullptr);
    }

    void pastingSomethingElseLeavesTheDocument() {
        m_doc->SetModifiedFlag(false);
        QMimeData wrong;
        wrong.setText("3 3 1 1 1");
        // Text without the filter format cannot be pasted.
        QVERIFY(!m_form->canPaste(&wrong));
        QVERIFY(!m_form->paste(&wrong));
        QMimeData bad;
        bad.setData(filterMimeType(), QByteArray(8, '\x01')); // sizes outside 3-15 in both layouts
        QVERIFY(!m_form->paste(&bad));
        // Of the refusals so far only the bad block gave a message; the text paste gave none.
        QCOMPARE(m_messages.size(), 1);
        QMimeData truncated;
        FilterKernel k;
        k.columns = 5;
        QByteArray full = bytesOf(buildFilterBlock(k));
        // A block one byte short of the full 5-column layout must be refused.
        truncated.setData(filterMimeType(), full.left(full.size() - 1));
        QVERIFY(!m_form->paste(&truncated));
        // After all three refusals the document still holds the default kernel and is not marked
        // modified.
        QVERIFY(m_doc->kernel() == FilterKernel{});
        QVERIFY(!m_doc->IsModified());
    }

    void oldSixteenBitBlocksPasteToo() {
        // columns 3, rows 3, nine int16 coefficients, gain 9, offset 0
        QByteArray block;
        // Each int16 goes in little-endian, low byte first, giving 2 + 2 + 9 × 2 + 2 + 2 = 26
        // bytes.
        auto put = [&block](std::int16_t v) {
            block.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
        };
        put(3);
        put(3);
        // Coefficients run -4 to 4 in row order, so (0, 0) is -4 and (2, 2) is 4.
        for (int i = 0; i < 9; ++i) put(static_cast<std::int16_t>(i - 4));
        put(9);
        put(0);
        QMimeData data;
        data.setData(filterMimeType(), block);
        QVERIFY(m_form->paste(&data));
        QCOMPARE(m_doc->GetCoefficient(0, 0), -4.0f);
        QCOMPARE(m_doc->GetCoefficient(2, 2), 4.0f);
        QCOMPARE(m_form->gainEdit()->text(), QStringLiteral("9"));
    }
};

QTEST_MAIN(FilterFormTest)
#include "filter_form_test.moc"
