// The filter form's grid as a new user types into it: Tab and Shift+Tab go from cell to cell
// (wrapping at the row's end), and a click into the cell's box selects its text so that typing
// replaces the "0".
#include "app/settings.h"
#include "filters/filter_doc.h"
#include "filters/ui/filter_form.h"

#include <QLineEdit>
#include <QTest>

using namespace tarnu;

class FilterFormKeysTest : public QObject {
    Q_OBJECT
    Settings m_settings;
    std::unique_ptr<CFilterDoc> m_doc;
    std::unique_ptr<CFilterForm> m_form;

private slots:
    void init() {
        m_doc = std::make_unique<CFilterDoc>();
        m_form = std::make_unique<CFilterForm>(*m_doc, &m_settings);
        m_form->setMessageSink([](const QString&) {});
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(m_form->selectCell(0, 0));
    }
    void cleanup() {
        m_form.reset();
        m_doc.reset();
    }

    void tabMovesFromCellToCell() {
        QTest::keyClick(m_form->cellEdit(), Qt::Key_Tab);
        QCOMPARE(m_form->selectedRow(), 0);
        QCOMPARE(m_form->selectedColumn(), 1);
        QVERIFY(m_form->cellEdit()->hasFocus());
        QTest::keyClick(m_form->cellEdit(), Qt::Key_Tab);
        QTest::keyClick(m_form->cellEdit(), Qt::Key_Tab); // past the row's end: the next row
        QCOMPARE(m_form->selectedRow(), 1);
        QCOMPARE(m_form->selectedColumn(), 0);
        QTest::keyClick(m_form->cellEdit(), Qt::Key_Backtab); // back to the end of the first row
        QCOMPARE(m_form->selectedRow(), 0);
        QCOMPARE(m_form->selectedColumn(), 2);
    }

    void typingAfterAClickReplacesTheCell() {
        QLineEdit* cell = m_form->cellEdit();
        cell->deselect();
        cell->setCursorPosition(0);
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(2, cell->height() / 2));
        QCOMPARE(cell->selectedText(), cell->text());
        QTest::keyClicks(cell, "7");
        QCOMPARE(cell->text(), QString("7"));
    }
};

QTEST_MAIN(FilterFormKeysTest)
#include "filter_form_keys_test.moc"
