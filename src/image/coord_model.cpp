#include "image/coord_model.h"

#include "base/le.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace tarnu {

namespace {

// Powers of x and y in each term: 1, x, y, x², xy, y², x³, x²y, xy², y³.
constexpr int kPowX[10] = {0, 1, 0, 2, 1, 0, 3, 2, 1, 0};
constexpr int kPowY[10] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3};

// Index of the term x^i y^j (i + j <= 3).
constexpr int termIndex(int i, int j) {
    int d = i + j;
    return d * (d + 1) / 2 + j;
}

constexpr double kBinomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};

const char* kDegreeSign = "\xC2\xB0";

// Re-expands P so that the result at (x, y) equals P(a + sx x, b + sy y), exactly term by term.
std::array<double, 10> substitute(const std::array<double, 10>& c, int terms, double a, double sx, double b,
                                  double sy) {
    double pa[4] = {1, a, a * a, a * a * a};
    double pb[4] = {1, b, b * b, b * b * b};
    double psx[4] = {1, sx, sx * sx, sx * sx * sx};
    double psy[4] = {1, sy, sy * sy, sy * sy * sy};
    std::array<double, 10> d{};
    for (int t = 0; t < terms; ++t) {
        if (c[t] == 0.0) continue;
        int i = kPowX[t], j = kPowY[t];
        for (int k = 0; k <= i; ++k)
            for (int l = 0; l <= j; ++l)
                d[termIndex(k, l)] +=
                    c[t] * kBinomial[i][k] * pa[i - k] * psx[k] * kBinomial[j][l] * pb[j - l] * psy[l];
    }
    return d;
}

// Restricts P to the line x = s t (y-major) or y = s t (x-major) from the origin, keeping the
// parameter in the x slot: c0 + c1' t + c3' t² + c6' t³. dir -1 runs the line backwards.
std::array<double, 10> reduceToLine(const std::array<double, 10>& c, bool xMajor, double s, double dir) {
    std::array<double, 10> r{};
    r[0] = c[0];
    if (xMajor) {
        r[1] = c[1] + s * c[2];
        r[3] = c[3] + s * (c[4] + s * c[5]);
        r[6] = c[6] + s * (c[7] + s * (c[8] + s * c[9]));
    } else {
        r[1] = s * c[1] + c[2];
        r[3] = s * (s * c[3] + c[4]) + c[5];
        r[6] = s * (s * (s * c[6] + c[7]) + c[8]) + c[9];
    }
    r[1] *= dir;
    r[6] *= dir;
    return r;
}

std::string printf_(const char* format, ...) {
    char small[128];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHemisphere(char c) {
    switch (c) {
    case 'E':
    case 'e':
    case 'W':
    case 'w':
    case 'N':
    case 'n':
    case 'S':
    case 's': return true;
    default: return false;
    }
}

// A number in typed coordinate text: an optional sign, digits, and a decimal part after '.' or
// ',' when digits follow it.
struct Number {
    double value = 0; // magnitude
    bool negative = false;
    bool decimal = false;
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    // Moves to the start of the next number; false at the end or at a hemisphere letter.
    bool findNumber() {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (isHemisphere(c)) return false;
            if (startsNumber(m_pos)) return true;
            ++m_pos;
        }
        return false;
    }

    // Reads the number at the current position (findNumber has returned true).
    Number readNumber() {
        Number n;
        char c = m_text[m_pos];
        if (c == '-' || c == '+') {
            n.negative = c == '-';
            ++m_pos;
        }
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos])) ++m_pos;
        std::string digits(m_text.substr(start, m_pos - start));
        if (m_pos + 1 < m_text.size() && (m_text[m_pos] == '.' || m_text[m_pos] == ',') && isDigit(m_text[m_pos + 1])) {
            n.decimal = true;
            ++m_pos;
            std::size_t fracStart = m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) ++m_pos;
            if (digits.empty()) digits = "0";
            digits += '.';
            digits += m_text.substr(fracStart, m_pos - fracStart);
        }
        double v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        n.value = v;
        return n;
    }

    void skipSpaces() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
    }

    // The unit mark at the current position, consumed: 0 degrees, 1 minutes, 2 seconds, or -1.
    int takeUnitMark() {
        if (m_pos >= m_text.size()) return -1;
        char c = m_text[m_pos];
        if (c == '\xB0') {
            ++m_pos;
            return 0;
        }
        if (c == '\xC2' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\xB0') {
            m_pos += 2;
            return 0;
        }
        if (c == '\'') {
            ++m_pos;
            return 1;
        }
        if (c == '"') {
            ++m_pos;
            return 2;
        }
        return -1;
    }

private:
    bool startsNumber(std::size_t i) const {
        auto at = [&](std::size_t k) { return k < m_text.size() ? m_text[k] : '\0'; };
        char c = at(i);
        if (isDigit(c)) return true;
        if (c == '.') return isDigit(at(i + 1));
        if (c == '-' || c == '+') return isDigit(at(i + 1)) || (at(i + 1) == '.' && isDigit(at(i + 2)));
        return false;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Whether the text, ignoring trailing blanks, ends with the letter (either case).
bool endsWithLetter(std::string_view text, char upper) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n' ||
                     text[n - 1] == '\0'))
        --n;
    if (n == 0) return false;
    char c = text[n - 1];
    return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

bool allFinite(const std::array<double, 10>& c) {
    return std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); });
}

// Pixel and undefined models describe no map, so transformations of the image leave them alone.
bool isMapType(CoordType t) { return t == CoordType::Metres || t == CoordType::Degrees; }

} // namespace

int coordTermCount(int order) {
    if (order <= 1) return 3;
    if (order == 2) return 6;
    return 10;
}

CoordModel::CoordModel() {
    m_coeffs[ForwardX][1] = 1.0;
    m_coeffs[ForwardY][2] = 1.0;
    m_coeffs[InverseX][1] = 1.0;
    m_coeffs[InverseY][2] = 1.0;
}

void CoordModel::setPixelSize(double width, double height) {
    m_pixelWidth = width;
    m_pixelHeight = height;
}

bool CoordModel::valid() const {
    if (m_order < 1 || m_order > 3) return false;
    if (!isMapType(m_type) && m_type != CoordType::Pixel) return false;
    for (const auto& c : m_coeffs)
        if (!allFinite(c)) return false;
    for (double v : m_window)
        if (!std::isfinite(v)) return false;
    return std::isfinite(m_pixelWidth) && std::isfinite(m_pixelHeight);
}

std::array<double, 10>& CoordModel::coeffs(int poly) { return m_coeffs[std::clamp(poly, 0, 3)]; }

const std::array<double, 10>& CoordModel::coeffs(int poly) const { return m_coeffs[std::clamp(poly, 0, 3)]; }

void CoordModel::setOrder(int order) {
    if (order < 1 || order > 3) return;
    int terms = coordTermCount(order);
    for (auto& c : m_coeffs) std::fill(c.begin() + terms, c.end(), 0.0);
    m_order = order;
}

double CoordModel::Evaluate(const std::array<double, 10>& c, int order, double x, double y) {
    double v = c[0] + c[1] * x + c[2] * y;
    if (order >= 2) v += c[3] * x * x + c[4] * x * y + c[5] * y * y;
    if (order >= 3) v += c[6] * x * x * x + c[7] * x * x * y + c[8] * x * y * y + c[9] * y * y * y;
    return v;
}

std::pair<double, double> CoordModel::toMap(double x, double y) const {
    return {Evaluate(m_coeffs[ForwardX], m_order, x, y), Evaluate(m_coeffs[ForwardY], m_order, x, y)};
}

std::pair<double, double> CoordModel::toPixel(double X, double Y) const {
    return {Evaluate(m_coeffs[InverseX], m_order, X, Y), Evaluate(m_coeffs[InverseY], m_order, X, Y)};
}

std::string CoordModel::Format(CoordType type, Axis axis, double value, bool decimalDegrees) {
    if (!std::isfinite(value)) return "undefined";
    const bool isX = axis == Axis::X;
    switch (type) {
    case CoordType::Pixel: {
        // std::round is half away from zero; adding 0.0 turns -0 into 0 so that -0.4 shows 0000.
        double r = std::round(value) + 0.0;
        return printf_("%04.0f", r);
    }
    case CoordType::Metres: {
        // Round the magnitude to tenths so that E/W and N/S read alike; a value that rounds to
        // zero takes the positive letter.
        double tenths = std::round(std::fabs(value) * 10.0);
        double whole = std::floor(tenths / 10.0);
        int tenth = static_cast<int>(std::clamp(tenths - whole * 10.0, 0.0, 9.0));
        bool negative = value < 0 && tenths != 0.0;
        char letter = negative ? (isX ? 'W' : 'S') : (isX ? 'E' : 'N');
        return printf_(isX ? "%06.0f.%01d%c" : "%07.0f.%01d%c", whole, tenth, letter);
    }
    case CoordType::Degrees: {
        if (decimalDegrees) {
            double whole = std::trunc(value);
            double frac = std::round(std::fabs(value - whole) * 10000.0);
            if (frac >= 10000.0) {
                frac -= 10000.0;
                whole += value < 0 ? -1.0 : 1.0;
            }
            whole += 0.0;
            std::string s = printf_(isX ? "%03.0f.%04.0f" : "%02.0f.%04.0f", whole, frac);
            // A negative value under one degree has no sign in its integer part; the leading
            // zero carries it instead.
            if (value < 0 && whole == 0.0 && frac != 0.0 && !s.empty()) s[0] = '-';
            return s;
        }
        // Hundredths of a second, truncated. The tiny allowance absorbs the rounding error of
        // the multiplication, so that a value typed as 30" does not come back as 29.99".
        double g = std::floor(std::fabs(value) * 360000.0 + 1e-6);
        double degrees = std::floor(g / 360000.0);
        double minutesTotal = std::floor(g / 6000.0);
        double minutes = minutesTotal - 60.0 * degrees;
        double secondsTotal = std::floor(g / 100.0);
        double seconds = secondsTotal - 60.0 * minutesTotal;
        double hundredths = g - 100.0 * secondsTotal;
        bool negative = value < 0 && g != 0.0;
        char letter = negative ? (isX ? 'W' : 'S') : (isX ? 'E' : 'N');
        return printf_(isX ? "%03.0f%s%02.0f'%02.0f.%02.0f\"%c" : "%02.0f%s%02.0f'%02.0f.%02.0f\"%c", degrees,
                       kDegreeSign, minutes, seconds, hundredths, letter);
    }
    default: return "undefined";
    }
}

std::string CoordModel::FormatPair(CoordType type, double X, double Y, bool decimalDegrees) {
    return "(" + Format(type, Axis::X, X, decimalDegrees) + ", " + Format(type, Axis::Y, Y, decimalDegrees) + ")";
}

double CoordModel::Parse(CoordType type, Axis axis, std::string_view text) {
    Scanner scan(text);
    if (type == CoordType::Pixel) {
        if (!scan.findNumber()) return 0.0;
        Number n = scan.readNumber();
        double v = std::trunc(n.value);
        return n.negative ? -v : v;
    }

    // Degrees, minutes, seconds for type 2; a single component otherwise.
    const int maxComponents = type == CoordType::Degrees ? 3 : 1;
    double part[3] = {0, 0, 0};
    bool firstNegative = false;
    int next = 0;
    for (int read = 0; read < maxComponents; ++read) {
        if (!scan.findNumber()) break;
        Number n = scan.readNumber();
        if (read == 0) firstNegative = n.negative;
        int slot = next;
        if (type == CoordType::Degrees) {
            scan.skipSpaces();
            int mark = scan.takeUnitMark();
            if (mark >= 0) slot = mark;
        }
        if (slot <= 2) {
            part[slot] = n.value;
            if (slot == 0) firstNegative = n.negative; // the degrees decide the sign
            next = slot + 1;
        }
        if (n.decimal) break;
    }

    double value = part[0] + part[1] / 60.0 + part[2] / 3600.0;
    if (firstNegative) value = -value;
    if (endsWithLetter(text, axis == Axis::X ? 'W' : 'S')) value = -value;
    return value + 0.0;
}

std::string CoordModel::MapAt(Axis axis, double x, double y, bool decimalDegrees) const {
    const auto& c = m_coeffs[axis == Axis::X ? ForwardX : ForwardY];
    return Format(m_type, axis, Evaluate(c, m_order, x, y), decimalDegrees);
}

void CoordModel::SetLinear(CoordType type, double X0, double Y0, double DX, double DY) {
    if (DX == 0.0 || DY == 0.0) return;
    if (!std::isfinite(X0) || !std::isfinite(Y0) || !std::isfinite(DX) || !std::isfinite(DY)) return;
    for (auto& c : m_coeffs) c.fill(0.0);
    m_order = 1;
    m_coeffs[ForwardX][0] = X0;
    m_coeffs[ForwardX][1] = DX;
    m_coeffs[ForwardY][0] = Y0;
    m_coeffs[ForwardY][2] = DY;
    m_coeffs[InverseX][0] = -X0 / DX;
    m_coeffs[InverseX][1] = 1.0 / DX;
    m_coeffs[InverseY][0] = -Y0 / DY;
    m_coeffs[InverseY][2] = 1.0 / DY;
    m_type = type;
    m_window = {0, 0, 0, 0};
    m_pixelWidth = DX;
    m_pixelHeight = DY;
}

void CoordModel::SetAffine(CoordType type, double c, double a, double b, double f, double d, double e) {
    for (double v : {c, a, b, f, d, e})
        if (!std::isfinite(v)) return;
    const double det = a * e - b * d;
    if (!std::isfinite(det) || det == 0) return;
    if (b == 0 && d == 0) {
        SetLinear(type, c, f, a, e);
        return;
    }
    CoordModel m;
    m.m_coeffs[ForwardX] = {c, a, b};
    m.m_coeffs[ForwardY] = {f, d, e};
    m.m_coeffs[InverseX] = {(b * f - e * c) / det, e / det, -b / det};
    m.m_coeffs[InverseY] = {(d * c - a * f) / det, -d / det, a / det};
    m.m_type = type;
    m.setPixelSize(std::hypot(a, d), -std::hypot(b, e));
    if (m.valid()) Copy(m);
}

void CoordModel::Translate(double a, double b, bool force) {
    if (!force && !isMapType(m_type)) return;
    int terms = coordTermCount(m_order);
    m_coeffs[ForwardX] = substitute(m_coeffs[ForwardX], terms, a, 1.0, b, 1.0);
    m_coeffs[ForwardY] = substitute(m_coeffs[ForwardY], terms, a, 1.0, b, 1.0);
    m_coeffs[InverseX][0] -= a;
    m_coeffs[InverseY][0] -= b;
}

void CoordModel::Scale(double sx, double sy) {
    if (!isMapType(m_type)) return;
    if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy)) return;
    int terms = coordTermCount(m_order);
    m_coeffs[ForwardX] = substitute(m_coeffs[ForwardX], terms, 0.0, sx, 0.0, sy);
    m_coeffs[ForwardY] = substitute(m_coeffs[ForwardY], terms, 0.0, sx, 0.0, sy);
    for (int t = 0; t < terms; ++t) {
        m_coeffs[InverseX][t] /= sx;
        m_coeffs[InverseY][t] /= sy;
    }
    // The pixel size follows the grid, so that resampling proposes the pixel the image now has.
    m_pixelWidth *= sx;
    m_pixelHeight *= sy;
}

void CoordModel::Reflect(int flags, int width, int height) {
    if (!isMapType(m_type)) return;
    bool cols = (flags & 1) != 0, lines = (flags & 2) != 0;
    if (!cols && !lines) return;
    Translate(cols ? width - 1.0 : 0.0, lines ? height - 1.0 : 0.0);
    Scale(cols ? -1.0 : 1.0, lines ? -1.0 : 1.0);
}

int CoordModel::AlongLine(int x0, int y0, int x1, int y1) {
    Translate(x0, y0, true);
    // The stored end lies one pixel beyond the last pixel of the line.
    std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
    if (dx > 0) --dx;
    else if (dx < 0) ++dx;
    if (dy > 0) --dy;
    else if (dy < 0) ++dy;
    const bool xMajor = std::llabs(dy) < std::llabs(dx);
    const std::int64_t major = xMajor ? dx : dy;
    const double s = xMajor ? double(dy) / double(dx) : (dy != 0 ? double(dx) / double(dy) : 0.0);
    const double dir = major < 0 ? -1.0 : 1.0;

    if (dx == 0 && dy == 0) {
        // A single pixel: the map position is a constant.
        for (int p : {ForwardX, ForwardY}) {
            double c0 = m_coeffs[p][0];
            m_coeffs[p].fill(0.0);
            m_coeffs[p][0] = c0;
        }
    } else {
        for (int p : {ForwardX, ForwardY}) m_coeffs[p] = reduceToLine(m_coeffs[p], xMajor, s, dir);
    }

    // On the line the pixel offsets from the start are major = dir t and minor = s major. So
    // the parameter is t = dir Q_major(X, Y), and the second inverse gives the distance of a
    // point from the line along the minor axis, Q_minor - s Q_major, which is 0 on the line.
    const auto qMajor = m_coeffs[xMajor ? InverseX : InverseY];
    const auto qMinor = m_coeffs[xMajor ? InverseY : InverseX];
    for (int t = 0; t < 10; ++t) {
        m_coeffs[InverseX][t] = dir * qMajor[t];
        m_coeffs[InverseY][t] = qMinor[t] - s * qMajor[t];
    }
    std::int64_t steps = major < 0 ? -major : major;
    return static_cast<int>(std::min<std::int64_t>(steps, INT32_MAX));
}

bool CoordModel::Read(std::span<const std::byte> block) {
    int terms = 0;
    for (int n : {3, 6, 10})
        if (block.size() == static_cast<std::size_t>(32 * n + 56)) terms = n;
    if (terms == 0) return false;

    le::Reader r(block);
    CoordModel m;
    for (auto& c : m.m_coeffs) c.fill(0.0);
    for (int t = 0; t < terms; ++t)
        for (auto& c : m.m_coeffs) c[t] = r.get<double>();
    // The type is a signed byte: below 0 means undefined; 3 and above are not types at all.
    auto type = r.get<std::int8_t>();
    if (type > 2) return false;
    m.m_type = type < 0 ? CoordType::Undefined : static_cast<CoordType>(type);
    for (double& v : m.m_window) v = r.get<double>();
    m.m_pixelWidth = r.get<double>();
    m.m_pixelHeight = r.get<double>();
    if (r.failed()) return false;
    m.m_order = terms == 3 ? 1 : terms == 6 ? 2 : 3;
    *this = m;
    return true;
}

std::vector<std::byte> CoordModel::Write() const {
    le::Writer w;
    int terms = coordTermCount(m_order);
    for (int t = 0; t < terms; ++t)
        for (const auto& c : m_coeffs) w.put<double>(c[t]);
    int type = static_cast<int>(m_type);
    w.put<std::int8_t>(static_cast<std::int8_t>(type < 0 || type > 2 ? -1 : type));
    for (double v : m_window) w.put<double>(v);
    w.put<double>(m_pixelWidth);
    w.put<double>(m_pixelHeight);
    // The fields end at 32n + 49; the block is 32n + 56 bytes so that it holds a whole number
    // of 8-byte values, which is how the image files count its length.
    for (int i = 0; i < 7; ++i) w.put<std::uint8_t>(0);
    return w.take();
}

bool CoordModel::ReadClipboard(std::span<const std::byte> data) {
    le::Reader r(data);
    std::uint32_t size = r.get<std::uint32_t>();
    if (r.failed() || size < 56) return false;
    // Global memory may come back larger than asked for, so the term count is taken by whole
    // 8-byte values and the excess ignored.
    std::uint32_t n = ((size / 8) - 7) / 4;
    if (n != 3 && n != 6 && n != 10) return false;
    std::size_t length = 32 * n + 56;
    if (r.remaining() < length) return false;
    return Read(data.subspan(4, length));
}

std::vector<std::byte> CoordModel::WriteClipboard() const {
    std::vector<std::byte> block = Write();
    le::Writer w;
    w.put<std::uint32_t>(static_cast<std::uint32_t>(block.size()));
    w.bytes(block);
    return w.take();
}

bool CoordModel::ReadOlder(std::span<const std::byte> block, CoordType type) {
    if (block.size() != 32) return false;
    le::Reader r(block);
    double x0 = r.get<double>(), y0 = r.get<double>(), dx = r.get<double>(), dy = r.get<double>();
    bool usable =
        dx != 0.0 && dy != 0.0 && std::isfinite(x0) && std::isfinite(y0) && std::isfinite(dx) && std::isfinite(dy);
    if (r.failed() || !usable) return false;
    SetLinear(type, x0, y0, dx, dy);
    return true;
}

void CoordModel::Copy(const CoordModel& other) { *this = other; }

} // namespace tarnu
