#pragma once
// Helpers of the formula tests: an assembler that writes code blocks record by record from a
// postfix token list, and readers of the values of result images.
#include "image/dib.h"
#include "image/row_convert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnu::test {

/// Builds a `formula code` block. Statement tokens (postfix, separated by spaces):
///   @N image N; 1.5 a number; x y coordinates; + - * / ^ and or < <= > >= == <> mod & |
///   binary; neg not sqrt exp ln log sin cos tan atan unary; sel select; [ index start marker;
///   @[] computed image; aK element of array K; iK loop variable K; {K and }K loop start and
///   end of loop K; outC output type C; T@[] and TaK computed targets; = assignment marker;
///   kind:operand any raw record.
class CodeAsm {
public:
    CodeAsm() : m_w(2048, 0) { m_w[2] = 512; }

    /// Appends a statement block; target -1 is a new image, k is image k + 1.
    CodeAsm& stmt(const std::string& rpn, int target = -1) {
        const int at = m_nextStmt;
        if (at + 2 > 512) throw std::runtime_error("main section full");
        m_w[static_cast<std::size_t>(at)] = 0;
        m_w[static_cast<std::size_t>(at) + 1] = static_cast<std::uint16_t>(static_cast<std::int16_t>(target));
        ++m_w[0];
        std::size_t p = 0;
        while (p < rpn.size()) {
            while (p < rpn.size() && rpn[p] == ' ') ++p;
            std::size_t q = p;
            while (q < rpn.size() && rpn[q] != ' ') ++q;
            if (q > p) token(at, rpn.substr(p, q - p));
            p = q;
        }
        m_nextStmt = at + 2 + 5 * m_w[static_cast<std::size_t>(at)];
        writeTitle();
        return *this;
    }
    /// Appends a constant array block: numbers, or "@N" for images. Returns its number.
    int array(const std::vector<std::string>& items) {
        const int at = beginAux(static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const int rec = at + 2 + 5 * static_cast<int>(i);
            if (items[i][0] == '@') setInt(rec, 32, std::atoi(items[i].c_str() + 1));
            else setNumber(rec, std::strtod(items[i].c_str(), nullptr));
        }
        return m_w[512] - 1;
    }
    /// Appends a loop block (placeholders, start, end, step). Returns its number.
    int loop(double start, double end, double step = 1) {
        const int at = beginAux(6);
        const double v[6] = {0, 0, start, start, end, step};
        for (int i = 0; i < 6; ++i) setNumber(at + 2 + 5 * i, v[i]);
        return m_w[512] - 1;
    }
    CodeAsm& highest(int n) {
        m_w[1] = static_cast<std::uint16_t>(n);
        return *this;
    }
    CodeAsm& title(const std::string& t) {
        m_title = t;
        writeTitle();
        return *this;
    }
    const std::vector<std::uint16_t>& words() const { return m_w; }
    std::vector<std::uint16_t>& words() { return m_w; }
    std::vector<std::byte> bytes() const {
        std::vector<std::byte> b(4096);
        for (std::size_t i = 0; i < 2048; ++i) {
            b[2 * i] = static_cast<std::byte>(m_w[i] & 0xFF);
            b[2 * i + 1] = static_cast<std::byte>(m_w[i] >> 8);
        }
        return b;
    }

private:
    void setInt(int rec, int kind, int op) {
        m_w[static_cast<std::size_t>(rec)] = static_cast<std::uint16_t>(kind);
        m_w[static_cast<std::size_t>(rec) + 1] = static_cast<std::uint16_t>(static_cast<std::int16_t>(op));
        for (int k = 2; k < 5; ++k) m_w[static_cast<std::size_t>(rec + k)] = 0;
    }
    void setNumber(int rec, double v) {
        m_w[static_cast<std::size_t>(rec)] = 40;
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int k = 0; k < 4; ++k)
            m_w[static_cast<std::size_t>(rec + 1 + k)] = static_cast<std::uint16_t>(bits >> (16 * k));
    }
    int beginAux(int n) {
        const int at = m_nextAux;
        if (at + 2 + 5 * n > 2048) throw std::runtime_error("auxiliary section full");
        m_w[static_cast<std::size_t>(at)] = static_cast<std::uint16_t>(n);
        m_w[static_cast<std::size_t>(at) + 1] = 0xFFFF;
        ++m_w[512];
        m_nextAux = at + 2 + 5 * n;
        return at;
    }
    void record(int stmtAt, int kind, int op, bool number = false, double v = 0) {
        const int rec = stmtAt + 2 + 5 * m_w[static_cast<std::size_t>(stmtAt)];
        if (rec + 5 > 512) throw std::runtime_error("main section full");
        if (number) setNumber(rec, v);
        else setInt(rec, kind, op);
        ++m_w[static_cast<std::size_t>(stmtAt)];
    }
    void token(int at, const std::string& t) {
        static const char* binary[] = {"+",  "-", "*",  "/",  "^",  "and", "or", "<",
                                       "<=", ">", ">=", "==", "<>", "mod", "&",  "|"};
        static const int binaryCode[] = {43, 45, 42, 47, 94, 261, 263, 264, 265, 266, 267, 268, 269, 276, 277, 278};
        static const char* funcs[] = {"sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan"};
        for (int i = 0; i < 16; ++i)
            if (t == binary[i]) return record(at, 4, binaryCode[i]);
        for (int i = 0; i < 8; ++i)
            if (t == funcs[i]) return record(at, 1, i);
        if (t == "neg") return record(at, 1, 173);
        if (t == "not") return record(at, 1, 33);
        if (t == "sel") return record(at, 15, 2);
        if (t == "[") return record(at, 1, 91);
        if (t == "@[]") return record(at, 1, 64);
        if (t == "T@[]") return record(at, 2, -1);
        if (t == "=") return record(at, 1, 259);
        if (t == "x") return record(at, 47, 0);
        if (t == "y") return record(at, 47, 1);
        if (t.rfind("Ta", 0) == 0) return record(at, 2, -std::atoi(t.c_str() + 2) - 2);
        if (t.rfind("out", 0) == 0) return record(at, 48, std::atoi(t.c_str() + 3));
        if (t[0] == '@') return record(at, 32, std::atoi(t.c_str() + 1));
        if (t[0] == 'a') return record(at, 2, std::atoi(t.c_str() + 1));
        if (t[0] == 'i') return record(at, 52, std::atoi(t.c_str() + 1));
        if (t[0] == '{') return record(at, 49, std::atoi(t.c_str() + 1));
        if (t[0] == '}') return record(at, 50, std::atoi(t.c_str() + 1));
        if (const auto colon = t.find(':'); colon != std::string::npos && colon > 0 && t[0] != '-')
            return record(at, std::atoi(t.c_str()), std::atoi(t.c_str() + colon + 1));
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        if (end == t.c_str() || *end) throw std::runtime_error("bad token " + t);
        record(at, 40, 0, true, v);
    }
    void writeTitle() {
        // The title follows the last statement; clear what an earlier title left behind.
        const std::size_t first = static_cast<std::size_t>(m_nextStmt) * 2;
        std::vector<std::byte> b(1024 - std::min<std::size_t>(first, 1024), std::byte{0});
        for (std::size_t i = 0; i < m_title.size() && i + 1 < b.size(); ++i) b[i] = static_cast<std::byte>(m_title[i]);
        for (std::size_t i = 0; i + 1 < b.size(); i += 2)
            m_w[(first + i) / 2] = static_cast<std::uint16_t>(std::to_integer<unsigned>(b[i]) |
                                                              (std::to_integer<unsigned>(b[i + 1]) << 8));
    }

    std::vector<std::uint16_t> m_w;
    int m_nextStmt = 3;
    int m_nextAux = 515;
    std::string m_title;
};

/// The values of an image as doubles, top line first, read by its own format.
inline std::vector<double> imageValues(const CDIB& d) {
    std::vector<double> v(static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
    const PackedBitmap& b = d.dataBlock();
    const int code = d.formatCode();
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), formatBits(code), formatKind(code), d.width(),
                   v.data() + static_cast<std::size_t>(y) * d.width());
    return v;
}

} // namespace tarnu::test
