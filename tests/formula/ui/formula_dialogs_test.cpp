// The "Formula Options" dialog: it shows and stores the session's type and null handling,
// refuses entries that are not numbers, shares the type and "Output Nulls as" with the filter
// options; and the size of a new image made by a formula.
#include "app/settings.h"
#include "filters/ui/filter_dialogs.h"
#include "formula/formula_eval.h"
#include "formula/ui/formula_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <cmath>

using namespace tarnu;

// Each slot builds its own SessionOptions or Settings, so no dialog state carries from one test to
// the next.
class FormulaDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // The combo box pairs each visible name with a numeric code in its item data, and the test
    // checks both, index by index.
    void listsTheSevenTypesInOrder() {
        SessionOptions options;
        FormulaOptionsDlg dlg(options);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Formula Options"));
        const QStringList names{"Same as @1",
                                "8-bit unsigned integer",
                                "16-bit unsigned integer",
                                "16-bit signed integer",
                                "32-bit unsigned integer",
                                "32-bit signed integer",
                                "32-bit floating point"};
        // The codes are listed in the same order as the names, so the pair at index i is checked
        // together: index 0 is "Same as @1" with code 0, and index 6 is "32-bit floating point"
        // with code 34.
        const QList<int> codes{0, 8, 16, 17, 32, 33, 34};
        QCOMPARE(dlg.typeBox()->count(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(dlg.typeBox()->itemText(i), names[i]);
            QCOMPARE(dlg.typeBox()->itemData(i).toInt(), codes[i]);
        }
        QCOMPARE(dlg.nullsBox()->text(), QStringLiteral("Use special handling for Nulls"));
    }

    // Default SessionOptions select index 0 with special handling off. Both null values are shown
    // as words: "NaN" for processing and "NaN/Max" for output.
    void showsTheSessionsOptions() {
        SessionOptions options;
        FormulaOptionsDlg fresh(options);
        QCOMPARE(fresh.typeBox()->currentIndex(), 0);
        QVERIFY(!fresh.nullsBox()->isChecked());
        QCOMPARE(fresh.processEdit()->text(), QStringLiteral("NaN"));
        QCOMPARE(fresh.outputEdit()->text(), QStringLiteral("NaN/Max"));
        // A second dialog is built after the options change, and it shows the new values. The
        // numbers come back as short text: -1.5 as "-1.5" and 65535 as "65535".
        options.outputFormat = 17;
        options.nullHandling = true;
        options.processNullsAs = -1.5;
        options.outputNullsAs = 65535;
        FormulaOptionsDlg dlg(options);
        QCOMPARE(dlg.typeBox()->currentData().toInt(), 17);
        QVERIFY(dlg.nullsBox()->isChecked());
        QCOMPARE(dlg.processEdit()->text(), QStringLiteral("-1.5"));
        QCOMPARE(dlg.outputEdit()->text(), QStringLiteral("65535"));
    }

    // accept() writes every control back into the SessionOptions the dialog was given. Index 6
    // selects code 34, and " 0 " is accepted because the spaces around the number are ignored.
    void okStoresEveryField() {
        SessionOptions options;
        FormulaOptionsDlg dlg(options);
        dlg.typeBox()->setCurrentIndex(6);
        dlg.nullsBox()->setChecked(true);
        dlg.processEdit()->setText(" 0 ");
        dlg.outputEdit()->setText("-9999");
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(options.outputFormat, 34);
        QVERIFY(options.nullHandling);
        QCOMPARE(options.processNullsAs, 0.0);
        QCOMPARE(options.outputNullsAs, -9999.0);
        // The evaluator takes them as they are.
        const FormulaOptions f = FormulaOptions::fromSession(options);
        QCOMPARE(f.outputFormat, 34);
        QVERIFY(f.nullHandling);
        QCOMPARE(f.outputNullsAs, -9999.0);
        // And back to NaN, in any case.
        FormulaOptionsDlg again(options);
        again.processEdit()->setText("nan");
        again.outputEdit()->setText("NAN/MAX");
        again.accept();
        QVERIFY(std::isnan(options.processNullsAs));
        QVERIFY(std::isnan(options.outputNullsAs));
    }

    // Each pair holds at least one bad entry: "abc", "1e999", which overflows a double, an empty
    // field, "12x", "inf" in the output field, and "NaN/Min", which is refused although "NaN/Max"
    // is accepted. Each case must keep the dialog open, report exactly one message and leave the
    // options at their defaults.
    void badNumbersAreRefusedAndNothingIsStored() {
        for (const auto& [process, output] :
             {std::pair{"abc", "0"}, {"1e999", "0"}, {"", "0"}, {"0", "12x"}, {"0", "inf"}, {"0", "NaN/Min"}}) {
            SessionOptions options;
            FormulaOptionsDlg dlg(options);
            QStringList messages;
            // Messages are collected into the list so the test can count them.
            dlg.setMessageSink([&](const QString& t) { messages << t; });
            dlg.typeBox()->setCurrentIndex(1);
            dlg.nullsBox()->setChecked(true);
            dlg.processEdit()->setText(process);
            dlg.outputEdit()->setText(output);
            dlg.accept();
            // QVERIFY2 prints the process text when it fails, to show which pair went wrong.
            QVERIFY2(dlg.result() != int(QDialog::Accepted), process);
            QCOMPARE(messages.size(), 1);
            QCOMPARE(options.outputFormat, 0);
            QVERIFY(!options.nullHandling);
            QVERIFY(std::isnan(options.processNullsAs));
        }
    }

    // A combo change followed by reject() must leave outputFormat at its default of 0.
    void cancelChangesNothing() {
        SessionOptions options;
        FormulaOptionsDlg dlg(options);
        dlg.typeBox()->setCurrentIndex(3);
        dlg.reject();
        QCOMPARE(options.outputFormat, 0);
    }

    // Both dialogs edit settings.session. The type shows in both, and the formula dialog's "Output
    // Nulls as" field is the filter dialog's nulls field, so a value accepted in one shows up in
    // the other, in both directions.
    void typeAndOutputNullsAreSharedWithTheFilterOptions() {
        Settings settings;
        FormulaOptionsDlg formula(settings.session);
        formula.typeBox()->setCurrentIndex(formula.typeBox()->findData(33));
        formula.outputEdit()->setText("7");
        formula.accept();
        FilterOptionsDlg filter(settings, settings.session);
        QCOMPARE(filter.typeBox()->currentData().toInt(), 33);
        QCOMPARE(filter.nullsEdit()->text(), QStringLiteral("7"));
        filter.typeBox()->setCurrentIndex(filter.typeBox()->findData(16));
        filter.nullsEdit()->setText("NaN/Max");
        filter.accept();
        FormulaOptionsDlg back(settings.session);
        QCOMPARE(back.typeBox()->currentData().toInt(), 16);
        QCOMPARE(back.outputEdit()->text(), QStringLiteral("NaN/Max"));
    }

    // The sizes read back are kept in range: a width of 0 becomes 1, and a height of 1000000
    // becomes kMaxSide.
    void newImageSizeIsKeptInRange() {
        NewImageSizeDlg dlg(300, 200);
        QCOMPARE(dlg.imageWidth(), 300);
        QCOMPARE(dlg.imageHeight(), 200);
        dlg.widthBox()->setValue(0);
        dlg.heightBox()->setValue(1000000);
        QCOMPARE(dlg.imageWidth(), 1);
        QCOMPARE(dlg.imageHeight(), NewImageSizeDlg::kMaxSide);
    }
};

QTEST_MAIN(FormulaDialogsTest)
#include "formula_dialogs_test.moc"
