// Every spatial filter, one row each, in the order of the command line's names. No include
// guard: filter_table.h includes this list several times with its own TARNU_FILTER, to make
// the FilterKind enumerators, the declarations of the makers and the rows of kFilterTable.
//
// TARNU_FILTER(kind, maker, fields...): kind becomes FilterKind::kind; maker is the function
// in the filter's own source file (namespace tarnu::detail) that makes its operation; the
// fields are FilterInfo's, designated and in their declared order.
//
// Adding a filter: its source file with the maker, and one row here.

// One row per filter, its fields laid out alike (kept by hand).
// clang-format off
TARNU_FILTER(Roberts, makeRobertsFilter,
             .keyword = "roberts", .caption = "Roberts Filter",
             .command = 40003, .menuText = "&Roberts", .prompt = "Performs a Robert cross difference edge filter",
             .menuGroup = FilterMenuGroup::Edge, .window = FilterWindow::fixed(2, 2))
TARNU_FILTER(Sobel, makeSobelFilter,
             .keyword = "sobel", .caption = "Sobel Filter",
             .command = 40007, .menuText = "&Sobel", .prompt = "Performs a Sobel nonlinear edge filter",
             .menuGroup = FilterMenuGroup::Edge, .window = FilterWindow::fixed(3, 3))
TARNU_FILTER(Laplace, makeLaplaceFilter,
             .keyword = "laplace", .caption = "Laplace Filter",
             .command = 40008, .menuText = "&Laplace", .prompt = "Performs a four-neighbour Laplace edge filter",
             .menuGroup = FilterMenuGroup::Edge, .window = FilterWindow::fixed(3, 3))
TARNU_FILTER(Mean, makeMeanFilter,
             .keyword = "mean", .caption = "Mean Filter",
             .command = 40009, .menuText = "&Mean...", .prompt = "Performs a mean value filter",
             .menuGroup = FilterMenuGroup::Window, .window = FilterWindow::chosenOdd())
TARNU_FILTER(Custom, makeCustomFilter,
             .keyword = "custom", .caption = "Custom Filter",
             .command = 40012, .menuText = "&Custom", .prompt = "Opens a custom filter document",
             .menuGroup = FilterMenuGroup::Document, .window = FilterWindow::ofKernel())
TARNU_FILTER(Median, makeRankFilter,
             .keyword = "median", .caption = "Median Filter",
             .command = 40010, .menuText = "Me&dian...", .prompt = "Performs a median value filter",
             .menuGroup = FilterMenuGroup::Window, .window = FilterWindow::chosenOdd())
TARNU_FILTER(Majority, makeRankFilter,
             .keyword = "majority", .caption = "Majority Filter",
             .command = 40004, .menuText = "&Majority...", .prompt = "Performs a majority value filter",
             .menuGroup = FilterMenuGroup::Window, .window = FilterWindow::chosenOdd())
TARNU_FILTER(Variance, makeSpeckleFilter,
             .keyword = "variance", .caption = "Variance Filter",
             .command = 40011, .menuText = "&Variance...", .prompt = "Performs a texture filter based on the variance",
             .menuGroup = FilterMenuGroup::Window, .window = FilterWindow::chosenOdd())
TARNU_FILTER(Lee, makeSpeckleFilter,
             .keyword = "lee", .caption = "Lee filter",
             .command = 40005, .menuText = "L&ee...", .prompt = "Performs a Lee speckle filter",
             .menuGroup = FilterMenuGroup::Speckle, .window = FilterWindow::chosenOdd(), .looks = FilterLooks::chosen())
TARNU_FILTER(Frost, makeSpeckleFilter,
             .keyword = "frost", .caption = "Frost filter",
             .command = 40006, .menuText = "&Frost...", .prompt = "Performs a Frost speckle filter",
             .menuGroup = FilterMenuGroup::Speckle, .window = FilterWindow::chosenOdd(), .looks = FilterLooks::chosen())
TARNU_FILTER(Distance, makeDistanceTransform,
             .keyword = "distance", .caption = "Euclidean distance transform",
             .command = 40002, .menuText = "&Euclidean Distance",
             .prompt = "Performs a Euclidean Distance Transform to the image",
             .menuGroup = FilterMenuGroup::Distance, .wholeImage = true)
// clang-format on
