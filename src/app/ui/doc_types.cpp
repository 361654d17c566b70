/*
 * Holds each document type's install function in a compile-time table, in the order they run.
 * docTypeInstalls hands the table out as a read-only span over static storage, so callers may keep
 * it.
 */
#include "app/ui/doc_types.h"

#include "app/ui/chart_ui.h"
#include "app/ui/display_ui.h"
#include "app/ui/filter_ui.h"
#include "app/ui/formula_ui.h"
#include "app/ui/palette_ui.h"
#include "app/ui/set_ui.h"
#include "app/ui/table_ui.h"

#include <array>

namespace tarnu {
namespace {

// The array's element type and count are deduced from its initializers, so a new type needs only
// its row here.
constexpr std::array kDocTypeInstalls{
    DocTypeInstall{DocType::Image, installDisplayUi},
    // Sets come first among the templates; their menu follows the image menus.
    DocTypeInstall{DocType::Set, installSetUi},
    DocTypeInstall{DocType::Histogram, installHistogramUi},
    DocTypeInstall{DocType::Transect, installTransectUi},
    DocTypeInstall{DocType::Stretch, installStretchUi},
    DocTypeInstall{DocType::Palette, installPaletteUi},
    DocTypeInstall{DocType::Filter, installFilterUi},
    DocTypeInstall{DocType::Formula, installFormulaUi},
    DocTypeInstall{DocType::Table, installTableUi},
};

} // namespace

std::span<const DocTypeInstall> docTypeInstalls() { return kDocTypeInstalls; }

} // namespace tarnu
