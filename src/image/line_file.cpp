// Line files: text files of map lines, segments introduced by "# -b" and made of "x y" points,
// drawn as one-pixel black polylines on white into a new 8-bit image on a map grid.
#include "image/format_registry.h"
#include "image/image_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

namespace {

constexpr std::size_t kPiece = 4096;
// A line longer than this is not a pair of numbers: the file is not a line file.
constexpr std::size_t kLongestLine = 1024;
// Points kept in memory at most (two doubles each, 1 GiB).
constexpr std::size_t kMostPoints = std::size_t{1} << 26;
// The proposed grid: the larger extent spans 1023 pixel sizes, so 1024 pixels.
constexpr double kProposedSteps = 1023.0;
// Largest grid drawn: each side and the number of pixels (256 MiB of 8-bit pixels).
constexpr int kLargestSide = 65535;
constexpr std::int64_t kMostPixels = std::int64_t{1} << 28;

constexpr std::uint8_t kWhite = 255;
constexpr std::uint8_t kBlack = 0;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One number at the front of s, which then starts after it and its separator (blanks or one
// comma). Locale-independent, so "1.5" reads the same everywhere.
bool takeNumber(std::string_view& s, double& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    s = trim(s);
    if (!s.empty() && s.front() == ',') s = trim(s.substr(1));
    return true;
}

struct Lines {
    std::vector<double> x, y;
    std::vector<std::size_t> starts; // first point of each segment
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    bool segmentOpen = false;
};

// Pixel positions of one polyline step, clipped to [0, w-1] x [0, h-1] (Liang-Barsky); false when
// nothing of it lies inside. Clipping first keeps the drawing bounded for points far outside.
bool clip(double& x0, double& y0, double& x1, double& y1, int w, int h) {
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0, (w - 1) - x0, y0, (h - 1) - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    const double bx = x0 + t1 * dx, by = y0 + t1 * dy;
    x0 = std::clamp(std::round(ax), 0.0, w - 1.0);
    y0 = std::clamp(std::round(ay), 0.0, h - 1.0);
    x1 = std::clamp(std::round(bx), 0.0, w - 1.0);
    y1 = std::clamp(std::round(by), 0.0, h - 1.0);
    return true;
}

// Bresenham's line between two pixels inside the block, both ends drawn, 8-connected.
// Returns the number of pixels that turned black.
std::int64_t drawLine(PackedBitmap& block, int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    std::int64_t newlyBlack = 0;
    while (true) {
        std::byte& p = block.row(y0)[static_cast<std::size_t>(x0)];
        if (p != std::byte{kBlack}) {
            p = std::byte{kBlack};
            ++newlyBlack;
        }
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return newlyBlack;
}

class LineFile final : public CImageFile {
public:
    // Drawn images are saved as GIF unless another type is chosen.
    LineFile() : CImageFile(FileFormat::Gif) {}

    // The size is known only once the grid is chosen, after the points are read: no extraction
    // question is asked for line files.
    Size GetSize() override { return {0, 0}; }

    Result Read(PackedBitmap& display) override {
        if (!m_src) return Result::fail(Msg::FailedToOpen);
        Progress* prog = progress();
        if (prog) {
            const auto slash = m_path.find_last_of('/');
            prog->begin(slash == std::string::npos ? m_path : m_path.substr(slash + 1));
        }
        Lines lines;
        if (Result r = readPoints(lines, prog); !r) return r;

        GridRequest grid = proposeGrid(lines);
        if (m_questions && !m_questions->chooseGrid(grid)) return Result::fail(Msg::Cancelled);
        if (Result r = checkGrid(grid); !r) return r;
        CoordModel coords;
        coords.SetLinear(grid.type, grid.left, grid.top, grid.pixelWidth, grid.pixelHeight);

        PackedBitmap block = PackedBitmap::allocate(grid.width, grid.height, 8);
        if (block.empty()) return Result::fail(Msg::OutOfMemory);
        for (int y = 0; y < grid.height; ++y) {
            auto row = block.row(y).first(static_cast<std::size_t>(grid.width));
            std::fill(row.begin(), row.end(), std::byte{kWhite});
        }
        std::int64_t black = 0;
        const std::size_t segments = lines.starts.size();
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t first = lines.starts[s];
            const std::size_t end = s + 1 < segments ? lines.starts[s + 1] : lines.x.size();
            if (first == end) continue;
            auto [px, py] = coords.toPixel(lines.x[first], lines.y[first]);
            px = std::round(px); // half away from zero
            py = std::round(py);
            // A single point is drawn as one pixel: a step from the point to itself.
            for (std::size_t i = end - first == 1 ? first : first + 1; i < end; ++i) {
                auto [qx, qy] = coords.toPixel(lines.x[i], lines.y[i]);
                qx = std::round(qx);
                qy = std::round(qy);
                double ax = px, ay = py, bx = qx, by = qy;
                if (std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) &&
                    clip(ax, ay, bx, by, grid.width, grid.height))
                    black += drawLine(block, static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx),
                                      static_cast<int>(by));
                px = qx;
                py = qy;
            }
            if (prog && !prog->report(static_cast<long long>(s + 1), static_cast<long long>(segments)))
                return Result::fail(Msg::Cancelled);
        }
        ValueStats stats;
        if (black > 0) stats.add(kBlack);
        if (black < static_cast<std::int64_t>(grid.width) * grid.height) stats.add(kWhite);
        stats.finishRead();

        m_width = grid.width;
        m_height = grid.height;
        m_area = {0, 0, grid.width, grid.height};
        m_stepX = m_stepY = 1;
        m_bits = 8;
        m_dataKind = DataKind::Unsigned;
        m_colours = 256;
        m_stats = stats;
        m_coords = coords;
        m_raw = PackedBitmap();
        m_moreBands = false;
        display = std::move(block);
        return Result::success();
    }

private:
    Result readPoints(Lines& lines, Progress* prog) {
        const std::uint64_t size = m_src->size();
        std::string line;
        std::size_t lineNumber = 0;
        std::vector<char> piece(kPiece);
        for (std::uint64_t at = 0; at < size;) {
            const std::size_t got = m_src->readAt(at, piece.data(), piece.size());
            if (got == 0) return Result::fail(Msg::BadFormat, "The line file cannot be read to its end.");
            at += got;
            for (std::size_t i = 0; i < got; ++i) {
                if (piece[i] != '\n') {
                    if (line.size() == kLongestLine)
                        return Result::fail(Msg::BadFormat, "Line " + std::to_string(lineNumber + 1) +
                                                                " of the line file is too long to be a point.");
                    line += piece[i];
                    continue;
                }
                if (Result r = takeLine(line, ++lineNumber, lines); !r) return r;
                line.clear();
            }
            if (prog && !prog->report(static_cast<long long>(at), static_cast<long long>(size)))
                return Result::fail(Msg::Cancelled);
        }
        if (!line.empty())
            if (Result r = takeLine(line, ++lineNumber, lines); !r) return r;
        if (lines.x.empty()) return Result::fail(Msg::BadFormat, "The line file holds no points.");
        if (!std::isfinite(lines.maxX - lines.minX) || !std::isfinite(lines.maxY - lines.minY))
            return Result::fail(Msg::BadFormat, "The points of the line file spread too far to be drawn.");
        return Result::success();
    }

    // A segment header ends the current segment; other lines starting with '#' are comments.
    static Result takeLine(std::string_view text, std::size_t number, Lines& lines) {
        text = trim(text);
        if (text.empty()) return Result::success();
        if (text.starts_with("# -b")) {
            lines.segmentOpen = false;
            return Result::success();
        }
        if (text.front() == '#') return Result::success();
        double x = 0, y = 0;
        if (!takeNumber(text, x) || !takeNumber(text, y) || !text.empty())
            return Result::fail(Msg::BadFormat,
                                "Line " + std::to_string(number) + " of the line file is not a pair of numbers.");
        if (lines.x.size() == kMostPoints) return Result::fail(Msg::BadFormat, "The line file holds too many points.");
        if (!lines.segmentOpen) {
            lines.starts.push_back(lines.x.size());
            lines.segmentOpen = true;
        }
        lines.x.push_back(x);
        lines.y.push_back(y);
        lines.minX = std::min(lines.minX, x);
        lines.maxX = std::max(lines.maxX, x);
        lines.minY = std::min(lines.minY, y);
        lines.maxY = std::max(lines.maxY, y);
        return Result::success();
    }

    // North up: the top line is at the largest y, so the pixel height is negative. Window values
    // are the centres of the first and last pixels, as the resampling grid has them.
    static GridRequest proposeGrid(const Lines& lines) {
        GridRequest g;
        // Points within longitude and latitude ranges are taken to be degrees.
        const bool degrees = lines.minX >= -180 && lines.maxX <= 360 && lines.minY >= -90 && lines.maxY <= 90;
        g.type = degrees ? CoordType::Degrees : CoordType::Metres;
        const double rangeX = lines.maxX - lines.minX, rangeY = lines.maxY - lines.minY;
        double size = std::max(rangeX, rangeY) / kProposedSteps;
        if (!(size > 0) || !std::isfinite(size)) size = 1; // a single point
        g.left = lines.minX;
        g.top = lines.maxY;
        g.right = lines.maxX;
        g.bottom = lines.minY;
        g.pixelWidth = size;
        g.pixelHeight = -size;
        g.width = static_cast<int>(std::trunc(rangeX / size + 1.5));
        g.height = static_cast<int>(std::trunc(rangeY / size + 1.5));
        return g;
    }

    static Result checkGrid(const GridRequest& g) {
        if (!std::isfinite(g.left) || !std::isfinite(g.top) || !std::isfinite(g.pixelWidth) ||
            !std::isfinite(g.pixelHeight) || g.pixelWidth == 0 || g.pixelHeight == 0)
            return Result::fail(Msg::BadArgument, "The grid needs a finite position and a pixel size other than 0.");
        if (g.type != CoordType::Pixel && g.type != CoordType::Metres && g.type != CoordType::Degrees)
            return Result::fail(Msg::BadArgument, "The grid has no coordinate type.");
        if (g.width < 1 || g.height < 1 || g.width > kLargestSide || g.height > kLargestSide ||
            static_cast<std::int64_t>(g.width) * g.height > kMostPixels)
            return Result::fail(Msg::BadArgument,
                                "A grid of " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                                    " pixels cannot be drawn: each side must lie between 1 and 65535 and the "
                                    "image hold at most 268435456 pixels.");
        return Result::success();
    }
};

} // namespace

// Read only, and carrying no extension of its own: such files are recognised by their first
// segment header.
const FormatInfo kLineFileFormat{
    .keyword = "linefile",
    .name = "line file",
    .recognises = [](std::span<const std::byte> head, std::uint64_t) { return headStartsWith(head, "# -b"); },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<LineFile>(); },
    .signature = "# -b",
};

} // namespace tarnu
