// The Filter Sizes dialogs (combo indexes to window sides, the equivalent number of looks) and
// the Filter Options dialog (the four stored switches and the type and nulls shared with
// formulas).
#include "app/settings.h"
#include "filters/ui/filter_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cmath>

using namespace tarnu;

// Each private slot runs as its own QTest case against freshly built dialogs.
class FilterDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void sizeIndexesGiveOddSidesFromThreeToFifteen() {
        // The Mean row has a chosen window and no looks, so no looks field is built.
        FilterSizesDlg dlg(filterInfo(FilterKind::Mean));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Filter Sizes"));
        QVERIFY(dlg.looksEdit() == nullptr);
        QCOMPARE(dlg.rows(), 3);
        QCOMPARE(dlg.columns(), 3);
        QStringList items;
        for (int i = 0; i < dlg.rowsBox()->count(); ++i) items << dlg.rowsBox()->itemText(i);
        QCOMPARE(items, QStringList({"3", "5", "7", "9", "11", "13", "15"}));
        // Combo index i gives side 2i + 3; the two combos are set from opposite ends, for example
        // i = 2 gives 7 rows and 11 columns.
        for (int i = 0; i < 7; ++i) {
            dlg.rowsBox()->setCurrentIndex(i);
            dlg.colsBox()->setCurrentIndex(6 - i);
            QCOMPARE(dlg.rows(), 2 * i + 3);
            QCOMPARE(dlg.columns(), 15 - 2 * i);
        }
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void looksMustLieBetweenOneAndAHundred() {
        FilterSizesDlg dlg(filterInfo(FilterKind::Lee));
        QStringList messages;
        // The sink collects each refusal message so the test can count them and read their text.
        dlg.setMessageSink([&messages](const QString& t) { messages << t; });
        QVERIFY(dlg.looksEdit());
        QCOMPARE(dlg.looksEdit()->text(), QStringLiteral("1"));
        // The texts tried include empty, non-numeric, nan and inf as well as values just outside
        // the range.
        for (const char* bad : {"0.99", "100.5", "-3", "", "abc", "nan", "inf"}) {
            // The result is reset before each accept, so the check below only reflects this
            // attempt.
            dlg.setResult(QDialog::Rejected);
            dlg.looksEdit()->setText(bad);
            dlg.accept();
            QVERIFY2(dlg.result() != QDialog::Accepted, bad);
            QVERIFY(dlg.lastMessage().contains("between 1 and 100"));
        }
        // One message per refused text, seven in all.
        QCOMPARE(messages.size(), 7);
        // Surrounding spaces are allowed, as " 2.5 " reads as 2.5.
        for (const auto& [text, value] : {std::pair{"1", 1.0}, {"100", 100.0}, {" 2.5 ", 2.5}}) {
            dlg.setResult(QDialog::Rejected);
            dlg.looksEdit()->setText(text);
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.looks(), value);
        }
    }

    void sizesFollowEveryFiltersRow() {
        // Each filter that asks for parameters gets its own window limits and default, and the
        // looks field with its default and limits only when it declares looks.
        int asked = 0;
        for (const FilterInfo& f : kFilterTable) {
            if (!f.asksParameters()) continue;
            ++asked;
            FilterSizesDlg dlg(f);
            const char* name = f.keyword.data();
            QVERIFY2((dlg.rowsBox() != nullptr) == f.window.chosen(), name);
            if (dlg.rowsBox()) {
                QStringList want;
                // The expected items run from min to max in steps of the window's step.
                for (int n = f.window.min; n <= f.window.max; n += f.window.step()) want << QString::number(n);
                QStringList items;
                for (int i = 0; i < dlg.colsBox()->count(); ++i) items << dlg.colsBox()->itemText(i);
                QCOMPARE(items, want);
                QCOMPARE(dlg.columns(), f.window.columns);
                QCOMPARE(dlg.rows(), f.window.rows);
            }
            QVERIFY2((dlg.looksEdit() != nullptr) == f.looks.used, name);
            // The defaults are built here and then overwritten by fill after the dialog is
            // accepted.
            FilterParams p = FilterParams::of(f.kind);
            if (dlg.looksEdit()) {
                QCOMPARE(dlg.looksEdit()->text().toDouble(), f.looks.value);
                dlg.setMessageSink([](const QString&) {});
                // One past the maximum is refused, and then the maximum itself is entered so the
                // final accept succeeds.
                dlg.looksEdit()->setText(QString::number(f.looks.max + 1));
                dlg.accept();
                QVERIFY2(dlg.result() != QDialog::Accepted, name);
                dlg.looksEdit()->setText(QString::number(f.looks.max));
            }
            // The last combo index must give the window's maximum side.
            if (dlg.colsBox()) dlg.colsBox()->setCurrentIndex(dlg.colsBox()->count() - 1);
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            // fill writes the accepted choices into the parameters, which must then validate, with
            // columns and looks at their maxima.
            dlg.fill(p);
            QVERIFY2(p.validate().ok(), name);
            if (f.window.chosen()) QCOMPARE(p.columns, f.window.max);
            if (f.looks.used) QCOMPARE(p.looks, f.looks.max);
        }
        QVERIFY(asked > 0);
    }

    void optionsShowTheSettings() {
        Settings s;
        s.filterNewWindow = false;
        s.filterCopyStretch = true;
        s.filterCopyPalette = false;
        s.filterAutoCustom = true;
        // Format 17 must show as "16-bit signed", so the type combo maps stored format codes to
        // its items.
        s.session.outputFormat = 17;
        s.session.outputNullsAs = -9999;
        FilterOptionsDlg dlg(s, s.session);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Filter Options"));
        QCOMPARE(dlg.newWindowBox()->text(), QStringLiteral("&Open New Window for Filtered Image"));
        QCOMPARE(dlg.stretchBox()->text(), QStringLiteral("&Copy the View's Stretch to the Filtered Image"));
        QCOMPARE(dlg.paletteBox()->text(), QStringLiteral("Copy the View's &Palette to the Filtered Image"));
        QCOMPARE(dlg.autoCustomBox()->text(), QStringLiteral("&Automatic Gain && Offset for Custom Filters"));
        QVERIFY(!dlg.newWindowBox()->isChecked());
        QVERIFY(dlg.stretchBox()->isChecked());
        QVERIFY(!dlg.paletteBox()->isChecked());
        QVERIFY(dlg.autoCustomBox()->isChecked());
        QCOMPARE(dlg.typeBox()->count(), 7);
        QCOMPARE(dlg.typeBox()->itemText(0), QStringLiteral("Same as unfiltered"));
        QCOMPARE(dlg.typeBox()->itemText(1), QStringLiteral("8-bit unsigned"));
        QCOMPARE(dlg.typeBox()->itemText(6), QStringLiteral("32-bit float"));
        QCOMPARE(dlg.typeBox()->currentText(), QStringLiteral("16-bit signed"));
        QCOMPARE(dlg.nullsEdit()->text(), QStringLiteral("-9999"));

        Settings fresh;
        // With default settings the type is index 0, null text is "NaN/Max" and all four switches
        // are checked.
        FilterOptionsDlg defaults(fresh, fresh.session);
        QCOMPARE(defaults.typeBox()->currentIndex(), 0);
        QCOMPARE(defaults.nullsEdit()->text(), QStringLiteral("NaN/Max"));
        for (QCheckBox* b :
             {defaults.newWindowBox(), defaults.stretchBox(), defaults.paletteBox(), defaults.autoCustomBox()})
            QVERIFY(b->isChecked());
    }

    void okStoresTheSwitchesAndTheSharedChoices() {
        Settings s;
        FilterOptionsDlg dlg(s, s.session);
        dlg.newWindowBox()->setChecked(false);
        dlg.paletteBox()->setChecked(false);
        // Index 6 ("32-bit float") must be stored as format 34, as checked below.
        dlg.typeBox()->setCurrentIndex(6);
        dlg.nullsEdit()->setText("0.25");
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!s.filterNewWindow);
        QVERIFY(s.filterCopyStretch);
        QVERIFY(!s.filterCopyPalette);
        QVERIFY(s.filterAutoCustom);
        QCOMPARE(s.session.outputFormat, 34);
        QCOMPARE(s.session.outputNullsAs, 0.25);
        // The four switches are what the settings keep in section "Filter".
        MemorySettingsStore store;
        // Saving writes each switch as 0 or 1 under the "Filter" section keys checked below.
        s.Save(store);
        QCOMPARE(store.getInt("Filter", "NewWindow"), std::optional<int>(0));
        QCOMPARE(store.getInt("Filter", "Stretch"), std::optional<int>(1));
        QCOMPARE(store.getInt("Filter", "Palette"), std::optional<int>(0));
        QCOMPARE(store.getInt("Filter", "AutoCustom"), std::optional<int>(1));

        // And back to NaN/Max, written in any case.
        FilterOptionsDlg again(s, s.session);
        QCOMPARE(again.nullsEdit()->text(), QStringLiteral("0.25"));
        again.nullsEdit()->setText("nan/max");
        again.typeBox()->setCurrentIndex(0);
        again.accept();
        QVERIFY(std::isnan(s.session.outputNullsAs));
        QCOMPARE(s.session.outputFormat, 0);
    }

    void badNullTextIsRefusedAndNothingChanges() {
        Settings s;
        s.session.outputNullsAs = 7;
        // The switch and type are changed before the bad texts, yet none of them may reach the
        // settings.
        FilterOptionsDlg dlg(s, s.session);
        QStringList messages;
        dlg.setMessageSink([&messages](const QString& t) { messages << t; });
        dlg.newWindowBox()->setChecked(false);
        dlg.typeBox()->setCurrentIndex(1);
        // "1e999" overflows a double, and "Max" alone is not the accepted "NaN/Max".
        for (const char* bad : {"", "Max", "1e999", "12abc", "inf"}) {
            dlg.nullsEdit()->setText(bad);
            dlg.accept();
            QVERIFY2(dlg.result() != QDialog::Accepted, bad);
        }
        // Five refusals give five messages, the first naming the accepted "NaN/Max" form.
        QCOMPARE(messages.size(), 5);
        QVERIFY(messages.first().contains("NaN/Max"));
        QVERIFY(s.filterNewWindow);
        QCOMPARE(s.session.outputFormat, 0);
        QCOMPARE(s.session.outputNullsAs, 7.0);
    }

    void nullsTextReadsBackExactly() {
        // The values include 1e-7, a half and the lowest float, so nullsText must print enough
        // digits to read back the exact double.
        for (double v : {0.0, -1.0, 255.0, 1e-7, 65535.5, -3.4028234663852886e38}) {
            const auto back = FilterOptionsDlg::parseNulls(FilterOptionsDlg::nullsText(v));
            QVERIFY(back);
            QCOMPARE(*back, v);
        }
        // parseNulls also accepts "NaN" and returns a NaN.
        QVERIFY(std::isnan(*FilterOptionsDlg::parseNulls("NaN")));
    }
};

QTEST_MAIN(FilterDialogsTest)
#include "filter_dialogs_test.moc"
