// A reader whose file header is parsed once, on first use, by GetSize or Read, and whose
// failure stays in m_error so that every later call reports the same reason.
#pragma once

#include "image/image_file.h"

#include <string>
#include <utility>

namespace tarnu {

class ParsedHeaderFile : public CImageFile {
public:
    using CImageFile::CImageFile;

    Size GetSize() override {
        if (!headerOk()) return {-1, -1};
        return {m_width, m_height};
    }

protected:
    /// Parses the header the first time it is asked; false when parsing failed (m_error says
    /// why).
    bool headerOk() {
        if (!m_parsed) {
            m_parsed = true;
            parseHeader();
        }
        return m_error.ok();
    }

    /// Reads the header into the handler; calls fail() when the file is not usable.
    virtual void parseHeader() = 0;

    void fail(std::string why) { m_error = Result::fail(Msg::BadFormat, std::move(why)); }

private:
    bool m_parsed = false;
};

} // namespace tarnu
