// The classification dialogs: their defaults and ranges, the probability shown and stored, and
// the options each writes.
#include "analysis/ui/classify_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>

using namespace tarnu;

class ClassifyDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // The palette list puts ' Greyscale' before the given names, and paletteIndex() is the list
    // index minus one, so greyscale is -1 and item 2 is 1. The spin boxes clamp: clusters to at
    // least 2, threshold to at most 100.
    void unsupervisedDefaultsRangesAndPalettes() {
        UnsupervisedDialog d({"sea.pal", "land.pal"});
        QCOMPARE(d.clusters()->value(), 32);
        QCOMPARE(d.iterations()->value(), 16);
        QCOMPARE(d.threshold()->value(), 95);
        QCOMPARE(d.palette()->itemText(0), QString(" Greyscale"));
        QCOMPARE(d.palette()->count(), 3);
        QCOMPARE(d.paletteIndex(), -1);
        d.clusters()->setValue(1); // refused by the range
        QCOMPARE(d.clusters()->value(), 2);
        d.threshold()->setValue(101);
        QCOMPARE(d.threshold()->value(), 100);
        d.iterations()->setValue(7);
        d.palette()->setCurrentIndex(2);
        ClassifyOptions o;
        // apply() writes the dialog's values and marks the options unsupervised, with probability
        // 0.
        d.apply(o);
        QVERIFY(o.unsupervised);
        QCOMPARE(o.classes, 2);
        QCOMPARE(o.maxPasses, 7);
        QCOMPARE(o.threshold, 100);
        QCOMPARE(o.probability, 0.0);
        QCOMPARE(d.paletteIndex(), 1);
    }
    void parallelepipedProbabilityShownAndStored() {
        ClassifyOptions stored;
        stored.method = ClassifyMethod::ParallelepipedMinMax;
        stored.probability = 1.0;
        // A stored 1.0 belongs to the min-and-max limits; the spin box, which tops out at 99.99,
        // shows 90 and stays disabled while that choice is made.
        ParallelepipedDialog d(stored);
        QCOMPARE(d.limits()->currentText(), QString("min and max"));
        QCOMPARE(d.probability()->value(), 90.0); // a stored 100 % shows as 90
        QVERIFY(!d.probability()->isEnabled());
        ClassifyOptions o;
        bool assess = true;
        // With the assess box unchecked, apply() clears assess.
        d.apply(o, assess);
        QCOMPARE(o.method, ClassifyMethod::ParallelepipedMinMax);
        QCOMPARE(o.probability, 1.0); // min and max store 100 %
        QVERIFY(!assess);
        // Limits item 0 selects the mean-and-probability method, which enables the probability
        // box.
        d.limits()->setCurrentIndex(0);
        QVERIFY(d.probability()->isEnabled());
        d.probability()->setValue(100); // not accepted: 99.99 is the largest
        QCOMPARE(d.probability()->value(), 99.99);
        d.overlap()->setCurrentIndex(2);
        d.unclassified()->setCurrentIndex(1);
        d.assess()->setChecked(true);
        // The percentage is stored as a fraction, so 99.99 becomes 0.9999; overlap item 2 and
        // unclassified item 1 map to LargestClass and MaximumLikelihood.
        d.apply(o, assess);
        QCOMPARE(o.method, ClassifyMethod::ParallelepipedMeanProb);
        QCOMPARE(o.probability, 0.9999);
        QCOMPARE(o.overlap, OverlapRule::LargestClass);
        QCOMPARE(o.unclassified, UnclassifiedRule::MaximumLikelihood);
        QVERIFY(assess);
        QCOMPARE(d.overlap()->itemText(3), QString("set unclassified"));
        QCOMPARE(d.unclassified()->itemText(0), QString("leave as unclassified"));
    }
    void likelihoodServesBothRules() {
        ClassifyOptions stored;
        stored.probability = 0.95;
        // The flag picks the centroid rule (true) or maximum likelihood (false), which sets both
        // the window title and the method that apply() writes.
        LikelihoodDialog centroid(stored, true);
        QCOMPARE(centroid.windowTitle(), QString("centroid classification"));
        QCOMPARE(centroid.probability()->value(), 95.0);
        ClassifyOptions o;
        bool assess = false;
        centroid.apply(o, assess);
        QCOMPARE(o.method, ClassifyMethod::Centroid);
        QCOMPARE(o.probability, 0.95);
        LikelihoodDialog ml(stored, false);
        // 0.001 % is below what the box holds; it ends at 0.01 %, stored as 0.0001.
        ml.probability()->setValue(0.001);
        ml.apply(o, assess);
        QCOMPARE(o.method, ClassifyMethod::MaximumLikelihood);
        QCOMPARE(o.probability, 0.0001);
    }
};

QTEST_MAIN(ClassifyDialogsTest)
#include "classify_dialogs_test.moc"
