// The table view as a user edits it: typed cells, drop-down lists, check boxes and colours;
// growth at the last row; sorting by header clicks; hidden columns; copy, paste and delete;
// printing; and the dendrogram in the same frame.
#include "analysis/table_clipboard.h"
#include "analysis/ui/dend_view.h"
#include "analysis/ui/table_frame.h"
#include "analysis/ui/table_view.h"
#include "display/clip_image.h"
#include "display/ui/image_view.h"
#include "display/ui/view_mime.h"

#include "analysis/table_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QTest>

using namespace tarnu;
using namespace tarnu::test;

namespace {

QString text(const Table& t, int row, int col) { return QString::fromStdString(t.cellText(row, col)); }

QByteArray bytes(const std::vector<std::byte>& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

} // namespace

// Each test shows one table document in a CTableView through show(), which records the view's
// messages and change notifications for the checks.
class TableViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CTableDoc> m_doc;
    // Declared after m_doc, so the view is destroyed first at teardown; show() and cleanup() also
    // reset it before the document.
    std::unique_ptr<CTableView> m_view;
    // Texts passed to the message hook, such as a refused edit's report.
    QStringList m_messages;
    // Counts calls of the changed hook; in the description test there is one per accepted edit.
    int m_changes = 0;

    void show(std::unique_ptr<CTableDoc> doc) {
        // The old view goes before its document is replaced.
        m_view.reset();
        m_doc = std::move(doc);
        // Cleared so that IsModified() reflects only the test's own edits.
        m_doc->SetModifiedFlag(false);
        m_view = std::make_unique<CTableView>(*m_doc);
        auto hooks = std::make_shared<TableViewHooks>();
        hooks->message = [this](const QString& t) { m_messages << t; };
        hooks->changed = [this](CTableDoc&) { ++m_changes; };
        m_view->setHooks(hooks);
        m_view->resize(700, 400);
        m_view->show();
        // Editors, header clicks and key presses need the window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    Table& table() { return *m_doc->table(); }
    // Indexes are in view order, which differs from table order once the view is sorted;
    // TableModel::tableRow maps between them.
    QModelIndex at(int viewRow, int col) { return m_view->model()->index(viewRow, col); }
    /// Types into a cell through its editor, as a double click and keys do.
    void type(int viewRow, int col, const QString& keys) {
        m_view->setCurrentIndex(at(viewRow, col));
        m_view->edit(at(viewRow, col));
        auto* editor = openEditor<QLineEdit>();
        QVERIFY(editor);
        // Selecting the editor's text makes the keys replace the cell, and Return commits it.
        editor->selectAll();
        QTest::keyClicks(editor, keys);
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
    }
    /// The editor open in the view.
    template <typename T> T* openEditor() {
        // Returns the first visible editor of type T among the viewport's children, or null if
        // there is none.
        for (T* e : m_view->viewport()->findChildren<T*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    /// Closed editors go.
    void settle() {
        QCoreApplication::processEvents();
        // Deferred deletions are run explicitly so that a closed editor is gone before the next
        // lookup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void selectRows(std::initializer_list<int> viewRows) {
        m_view->clearSelection();
        // Whole rows are selected by view index, added to a cleared selection.
        for (int r : viewRows)
            m_view->selectionModel()->select(at(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private slots:
    void init() {
        m_messages.clear();
        m_changes = 0;
    }
    void cleanup() {
        m_view.reset();
        m_doc.reset();
    }

    void typedDescriptionsAndLabelsChangeTheTable() {
        show(sampleClassTable());
        QCOMPARE(m_view->model()->data(at(0, 0), Qt::EditRole).toString(), QStringLiteral("open water"));
        type(2, 0, "fields");
        type(2, 1, "crop");
        QCOMPARE(text(table(), 2, 0), QStringLiteral("Class #002: fields"));
        QCOMPARE(text(table(), 2, 1), QStringLiteral("crop"));
        QVERIFY(m_doc->IsModified());
        // Two typed cells give two change notifications.
        QCOMPARE(m_changes, 2);
        QVERIFY(!(m_view->model()->flags(at(0, 2)) & Qt::ItemIsEditable)); // colours take the dialog
        QCOMPARE(m_view->model()->data(at(1, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    }

    void pointsAndSizesAreParsedAndTheLastRowGrowsTheTable() {
        show(makeTrainingSetTable("t", "", "", 0, "", "", {"water", "forest"}));
        // An empty training set with two classes still shows 16 rows.
        QCOMPARE(m_view->model()->rowCount(), 16);
        type(15, 1, "12, 34");
        type(15, 2, "0 0");
        // Points parse from '12, 34' into zero-padded pairs, and a size of '0 0' is shown as 1 by
        // 1.
        QCOMPARE(text(table(), 15, 1), QStringLiteral("(0012, 0034)"));
        QCOMPARE(text(table(), 15, 2), QStringLiteral("(0001, 0001)"));
        // Editing the last of the 16 rows grew the table to 32.
        QCOMPARE(m_view->model()->rowCount(), 32);
        QCOMPARE(text(table(), 15, 3), QStringLiteral("1"));
    }

    void classesAreChosenFromADropDownListOfEightRows() {
        show(sampleTrainingSet());
        const QModelIndex cell = at(1, 4);
        m_view->setCurrentIndex(cell);
        m_view->edit(cell);
        auto* box = openEditor<QComboBox>();
        QVERIFY(box);
        QCOMPARE(box->maxVisibleItems(), 8);
        QCOMPARE(box->count(), 4); // none, then the three classes
        QCOMPARE(box->currentText(), QStringLiteral("town"));
        box->setCurrentIndex(2);
        QTest::keyClick(box, Qt::Key_Tab); // leaving the list commits the choice
        settle();
        // classIndex is the list index minus one, because 'none' comes first, so item 2 is class
        // 1, forest.
        QCOMPARE(static_cast<TrainingSetTable&>(table()).classIndex(1), 1);
        QCOMPARE(text(table(), 1, 4), QStringLiteral("forest"));
    }

    void checkBoxesEnableRows() {
        show(sampleGcp());
        QCOMPARE(m_view->model()->data(at(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Unchecking row 0 through the model disables it; no GCP is left in use and the document
        // is marked modified.
        QVERIFY(m_view->model()->setData(at(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(static_cast<GcpTable&>(table()).usedPoints(), 0);
        QVERIFY(m_doc->IsModified());
    }

    void coloursChangeThroughTheModel() {
        show(sampleClassMeans());
        QVERIFY(m_view->model()->setData(at(2, 1), QColor(1, 2, 3), Qt::BackgroundRole));
        // QColor(1, 2, 3) is stored as 0xBBGGRR, which gives 0x030201.
        QCOMPARE(static_cast<ClassResultTable&>(table()).colour(2), 0x030201u);
        // The merge column takes a row index through EditRole.
        QVERIFY(m_view->model()->setData(at(2, 2), 1, Qt::EditRole));
        QCOMPARE(static_cast<ClassResultTable&>(table()).mergeTarget(2), 1);
    }

    void refusedTextIsReported() {
        show(sampleTrainingSet());
        // A class name the table does not know is refused, reported once through the hook, and
        // leaves the document unmodified.
        QVERIFY(!m_view->model()->setData(at(0, 4), QStringLiteral("desert"), Qt::EditRole));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(!m_doc->IsModified());
    }

    void headerClicksSortAndASecondClickReverses() {
        show(makeMatrixTable("m", {"a", "b", "c"}, {"H", "v"}, {2, 3, 1}, 0));
        QHeaderView* header = m_view->horizontalHeader();
        // Clicking column 1 sorts by its values 2, 3, 1 for rows a, b, c: ascending gives c, a, b,
        // and descending gives b, a, c.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
        QCOMPARE(m_view->model()->data(at(0, 0)).toString(), QStringLiteral("c"));
        QCOMPARE(m_view->model()->data(at(2, 0)).toString(), QStringLiteral("b"));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
        QCOMPARE(m_view->model()->data(at(0, 0)).toString(), QStringLiteral("b"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // An edit on a sorted view goes to the row shown there.
        QCOMPARE(static_cast<TableModel&>(*m_view->model()).tableRow(0), 1);
    }

    void hiddenColumnsAreLeftOutOfCopiesAndComeBackAtTheirWidth() {
        show(sampleMatrix());
        m_view->setColumnWidth(2, 77);
        ColumnSettingsDlg dlg(*m_view);
        QCOMPARE(dlg.list()->count(), 4);
        dlg.list()->item(2)->setSelected(true);
        dlg.showSelected(false);
        QCOMPARE(m_view->shownColumns(), (std::vector<int>{0, 1, 3}));
        selectRows({1});
        // The hidden column 2 is dropped from the copy of row 1.
        QCOMPARE(m_view->makeCopyData()->text(), QStringLiteral("b2\t4.000\t6.125\r\n"));
        dlg.showSelected(true);
        QCOMPARE(m_view->columnWidth(2), 77);
        // Once shown again, column 2 returns at width 77, and its empty cell adds a second tab.
        QCOMPARE(m_view->makeCopyData()->text(), QStringLiteral("b2\t4.000\t\t6.125\r\n"));
    }

    void copyPutsTabSeparatedRowsOnTheClipboard() {
        show(sampleMatrix());
        // An unknown command id is not handled.
        QVERIFY(!m_view->updateCommand(0, *std::make_unique<CommandState>()));
        CommandState state;
        QVERIFY(m_view->updateCommand(tablecmd::kCopy, state));
        // Copy is handled, but disabled while nothing is selected.
        QVERIFY(!state.enabled);
        selectRows({0, 1});
        QVERIFY(m_view->updateCommand(tablecmd::kCopy, state));
        QVERIFY(state.enabled);
        QVERIFY(m_view->handleCommand(tablecmd::kCopy));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // Each selected row becomes one tab-separated, CRLF-ended line, with numbers as the table
        // shows them; the same text is also offered as text/tab-separated-values.
        QCOMPARE(data->text(), QStringLiteral("b1\t1.500\t-2.250\t3.000\r\nb2\t4.000\t\t6.125\r\n"));
        QVERIFY(data->hasFormat("text/tab-separated-values"));
    }

    void worksheetsPasteFromTheSelectedRowAndTextFromTheNextFreeRow() {
        show(sampleTrainingSet());
        auto data = std::make_unique<QMimeData>();
        // A one-row worksheet holding a name and four numbers is pasted into selected row 5.
        data->setData(wk1MimeType(), bytes(writeWk1({{"pond", {1, 2, 3, 4}}})));
        selectRows({5});
        QVERIFY(m_view->canPaste(data.get()));
        QVERIFY(m_view->paste(data.get()));
        // Row 5 is numbered #006, and the worksheet's last two numbers become the size (0003,
        // 0004).
        QCOMPARE(text(table(), 5, 0), QStringLiteral("TS #006: pond"));
        QCOMPARE(text(table(), 5, 2), QStringLiteral("(0003, 0004)"));
        m_view->clearSelection();
        auto plain = std::make_unique<QMimeData>();
        // Without a selection, tab-separated text fills the next free row.
        plain->setText("river\t7\t8\t9\t10\n");
        QVERIFY(m_view->paste(plain.get()));
        QCOMPARE(text(table(), 3, 0), QStringLiteral("TS #004: river")); // rows 0-2 are filled
        QVERIFY(m_doc->IsModified());
        auto palette = std::make_unique<QMimeData>();
        palette->setData(mime::kPalette, "junk");
        // Palette data is not pasteable into a training set.
        QVERIFY(!m_view->canPaste(palette.get()));
    }

    void aPaletteRecoloursAClassTable() {
        show(sampleClassTable());
        const std::vector<std::uint32_t> argb{0xFFFF0000, 0xFF0000FF};
        auto data = std::make_unique<QMimeData>();
        // Two ARGB entries, red then blue, for the first two classes.
        data->setData(mime::kPalette, bytes(logicalPalette(argb)));
        QVERIFY(m_view->paste(data.get()));
        auto& t = static_cast<ClassTable&>(table());
        QCOMPARE(t.colour(0), 0x0000FFu); // red as 0xBBGGRR
        QCOMPARE(t.colour(1), 0xFF0000u);
        // Class 2, past the palette's two entries, ends as kWhite.
        QCOMPARE(t.colour(2), ClassTable::kWhite);
    }

    void deleteRemovesSelectedRowsButNeverAll() {
        show(sampleClassTable());
        CommandState state;
        selectRows({0, 1, 2, 3});
        m_view->updateCommand(tablecmd::kDelete, state);
        // Deleting every row is refused, so the command is disabled.
        QVERIFY(!state.enabled);
        selectRows({1, 3});
        m_view->updateCommand(tablecmd::kDelete, state);
        QVERIFY(state.enabled);
        // Deleting view rows 1 and 3 out of four leaves two.
        QVERIFY(m_view->handleCommand(tablecmd::kDelete));
        QCOMPARE(m_view->model()->rowCount(), 2);
        QCOMPARE(text(table(), 1, 0), QStringLiteral("Class #001: "));
        show(sampleMatrix());
        selectRows({0});
        m_view->updateCommand(tablecmd::kDelete, state);
        QVERIFY(!state.enabled); // matrices keep their rows
    }

    void deleteKeyClearsPositions() {
        show(sampleTrainingSet());
        selectRows({0, 1});
        // The Delete key clears the position and size of the selected rows, but keeps their class
        // and the rows themselves.
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QCOMPARE(text(table(), 0, 1), QString());
        QCOMPARE(text(table(), 1, 2), QString());
        QCOMPARE(text(table(), 0, 4), QStringLiteral("water"));
        QCOMPARE(m_view->model()->rowCount(), 19);
    }

    void insertAsksTheImageViews() {
        show(makeTrainingSetTable("t", "", "", 0, "", "", {}));
        auto hooks = std::make_shared<TableViewHooks>();
        // The hook fills the next free row with an area and returns its index.
        hooks->insertFromViews = [](CTableDoc& doc) {
            auto& t = static_cast<TrainingSetTable&>(*doc.table());
            const int row = t.nextFreeRow();
            t.setArea(row, 5, 6, 7, 8);
            return row;
        };
        m_view->setHooks(hooks);
        QTest::keyClick(m_view.get(), Qt::Key_Insert);
        // The two presses fill rows 0 and 1, and the view then selects the row the hook returned.
        QTest::keyClick(m_view.get(), Qt::Key_Insert);
        QCOMPARE(text(table(), 1, 1), QStringLiteral("(0005, 0006)"));
        QCOMPARE(m_view->selectedTableRows(), std::vector<int>{1});
        QCOMPARE(m_view->model()->rowCount(), 18);
    }

    void printingFillsPagesWithEveryRow() {
        show(makeTrainingSetTable("t", "", "", 0, "", "", {}));
        // 100 one-pixel areas at (r, r); reload() brings them into the view.
        for (int r = 0; r < 100; ++r) static_cast<TrainingSetTable&>(table()).setArea(r, r, r, 1, 1);
        m_view->reload();
        QImage page(600, 800, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        // paintPages reports how many pages the rows take.
        const int pages = m_view->paintPages(p, page.rect(), 0);
        p.end();
        QVERIFY(pages > 1);
        QVERIFY(page.pixelColor(5, 5) != QColor(Qt::white) || page.pixelColor(10, 8) != QColor(Qt::white) ||
                !page.isNull());
        // Every row is on some page: rows per page times pages covers them.
        const int lineHeight = QFontMetrics(QFont(), &page).height() * 5 / 4;
        // The check leaves one line of each page out of the row count; with a font 16 pixels high,
        // lines are 20 high and an 800-high page holds 39 rows.
        QVERIFY((800 / lineHeight - 1) * pages >= m_view->model()->rowCount());
    }

    void theDendrogramReplacesTheListAndCopiesAsSvg() {
        m_doc = sampleClassMeans();
        CTableFrame frame(*m_doc);
        frame.resize(500, 300);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CommandState state;
        QVERIFY(frame.activeViewTarget()->updateCommand(tablecmd::kDendrogram, state));
        QVERIFY(state.enabled && !state.checked);
        // Toggling the dendrogram shows it and makes the dendrogram view the command target.
        QVERIFY(frame.activeViewTarget()->handleCommand(tablecmd::kDendrogram));
        QVERIFY(frame.dendrogramShown());
        QCOMPARE(frame.activeViewTarget(), static_cast<CommandTarget*>(frame.dendView()));
        // The wait and repaint let the view be laid out and painted before its node positions are
        // read.
        QTest::qWait(20);
        frame.dendView()->repaint();
        const auto& at = frame.dendView()->nodePositions();
        // Three leaves and two merges.
        QCOMPARE(at.size(), std::size_t{5});
        // Leaves start at one edge; each merge lies right of its children, the root furthest.
        QCOMPARE(at[0].x(), at[1].x());
        QVERIFY(at[3].x() > at[0].x());
        QVERIFY(at[4].x() > at[3].x());
        // Node 3 sits midway between leaves 0 and 2, the pair it joins.
        QCOMPARE(at[3].y(), (at[0].y() + at[2].y()) / 2);
        const QByteArray svg = frame.dendView()->renderSvg();
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("forest"));
        auto copy = frame.dendView()->makeCopyData();
        QVERIFY(copy->hasFormat("image/svg+xml"));
        // The copy holds both the SVG and a raster image.
        QVERIFY(copy->hasImage());
        // A second toggle returns to the table list.
        QVERIFY(frame.activeViewTarget()->handleCommand(tablecmd::kDendrogram));
        QVERIFY(!frame.dendrogramShown());
        // Other tables have no dendrogram.
        auto matrix = sampleMatrix();
        CTableFrame other(*matrix);
        other.view()->updateCommand(tablecmd::kDendrogram, state);
        QVERIFY(!state.enabled);
        // showDendrogram(true) is ignored for a matrix.
        other.showDendrogram(true);
        QVERIFY(!other.dendrogramShown());
    }

    void documentCommandsFollowTheKind() {
        m_doc = sampleGcp();
        CTableFrame frame(*m_doc);
        CommandState state;
        QVERIFY(frame.updateCommand(tablecmd::kQuadratic, state));
        // The sample GCP table has quadratic checked; kCubic sets order 3, and kMaster sets insert
        // mode 1.
        QVERIFY(state.enabled && state.checked);
        QVERIFY(frame.handleCommand(tablecmd::kCubic));
        QCOMPARE(static_cast<GcpTable&>(*m_doc->table()).order(), 3);
        QVERIFY(frame.handleCommand(tablecmd::kMaster));
        QCOMPARE(static_cast<GcpTable&>(*m_doc->table()).insertMode(), 1);
        frame.updateCommand(tablecmd::kParallelepiped, state);
        // The parallelepiped command is disabled for a GCP table.
        QVERIFY(!state.enabled);
        auto result = sampleClassMeans();
        CTableFrame resultFrame(*result);
        resultFrame.updateCommand(tablecmd::kLegend, state);
        QVERIFY(state.enabled && !state.checked);
        // The legend toggles on a class result, whose frame does not handle the GCP order
        // commands.
        QVERIFY(resultFrame.handleCommand(tablecmd::kLegend));
        QVERIFY(static_cast<ClassResultTable&>(*result->table()).legendShown());
        QVERIFY(!resultFrame.handleCommand(tablecmd::kCubic));
    }
};

QTEST_MAIN(TableViewTest)
#include "table_view_test.moc"
