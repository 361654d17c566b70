/*
 * Gathers what the classification commands read before they run. openBandsOrDie flattens every
 * document of every IN path into one list of bands, which must all share the first one's width and
 * height. The table readers open training-set and class tables or die. tableAreas turns the
 * complete, classed rows of a training-set table into pixel rectangles, and classLabel names
 * classes for output.
 */
#include "cli/classify_common.h"

#include <cstdio>
#include <filesystem>

namespace tarnu::cli {

std::vector<const CDIB*> InputBands::bands() const {
    std::vector<const CDIB*> b;
    // The pointers point into the documents owned by docs, so they stay valid only while this
    // InputBands lives and docs is not changed.
    for (const auto& d : docs) b.push_back(&d->image());
    return b;
}

InputBands openBandsOrDie(const std::vector<std::string>& paths, CliQuestions& q) {
    InputBands in;
    for (const std::string& p : paths) {
        // A .set path or a multi-band file can give several documents, so one path may add more
        // than one band.
        auto docs = openOrDie(p, q);
        for (auto& d : docs) in.docs.push_back(std::move(d));
    }
    if (in.docs.empty()) die("no image given");
    const CDIB& first = in.docs[0]->image();
    // Every document is checked against the first, so a mismatch names the first file whose size
    // differs.
    for (const auto& d : in.docs)
        if (d->image().width() != first.width() || d->image().height() != first.height())
            die(d->GetPathName() + ": another size than the first image (all bands must have one size)");
    return in;
}

std::unique_ptr<CTableDoc> readTableOrDie(const std::string& path, TableKind kind) {
    auto doc = std::make_unique<CTableDoc>();
    // A missing file is not an error here: it yields a new empty table of the asked kind.
    if (!std::filesystem::exists(path)) {
        doc->setTable(makeEmptyTable(static_cast<int>(kind)));
        return doc;
    }
    if (Result r = doc->OnOpenDocument(path); !r) die(path + ": " + r.text());
    if (doc->kind() != kind) die(path + ": not a training-set table");
    return doc;
}

std::unique_ptr<CTableDoc> readTrainingTableOrDie(const std::string& path) {
    // This is checked first, so a missing training set dies instead of becoming the empty table
    // that readTableOrDie would make.
    if (!std::filesystem::exists(path)) die(path + ": no such file");
    return readTableOrDie(path, TableKind::TrainingSet);
}

std::unique_ptr<CTableDoc> readClassTable(const TrainingSetTable& training, const std::optional<std::string>& given) {
    const std::string path = given ? *given : training.classTablePath();
    // An empty path, with none given and none linked, means there is no class table.
    if (path.empty()) return nullptr;
    auto doc = std::make_unique<CTableDoc>();
    if (!doc->OnOpenDocument(path) || doc->kind() != TableKind::Class) {
        // Only a path the user named is an error when it cannot be read; an unreadable linked path
        // just gives no labels.
        if (given) die(path + ": not a class table");
        return nullptr;
    }
    return doc;
}

std::string classLabel(const CTableDoc* classes, int number) {
    if (classes)
        if (const auto* t = dynamic_cast<const ClassTable*>(classes->table());
            t && number >= 0 && number < t->rows() && !t->label(number).empty())
            return t->label(number);
    // The fallback pads the number to three digits: 7 gives "#007" and 1234 gives "#1234". It also
    // covers a negative or out-of-range number.
    char text[16];
    std::snprintf(text, sizeof text, "#%03d", number);
    return text;
}

std::vector<TableArea> tableAreas(const TrainingSetTable& table, const CImageDoc* image) {
    CornerToPixel toPixel;
    // Corners go through the image's coordinates only when the table stores non-pixel coordinates
    // and the image has them; otherwise toPixel stays empty.
    if (image && table.coordMode() != 0 && image->coords().type() != CoordType::Pixel)
        toPixel = [image](double x, double y) { return image->coords().toPixel(x, y); };
    std::vector<TableArea> areas;
    // Every slot up to kCapacity is scanned, not a row count, and only rows with all kComplete
    // bits set and a class index of 0 or more are kept.
    for (int r = 0; r < TrainingSetTable::kCapacity; ++r) {
        if ((table.flags(r) & TrainingSetTable::kComplete) != TrainingSetTable::kComplete) continue;
        if (table.classIndex(r) < 0) continue;
        areas.push_back({r, table.classIndex(r), trainingAreaRect(table, r, toPixel)});
    }
    return areas;
}

} // namespace tarnu::cli
