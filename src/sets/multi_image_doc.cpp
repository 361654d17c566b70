/*
 * Checks Connect requests and keeps a set's members. Each Member pairs the DocRef through which
 * every member is reached with the owned document of blanks and composites, plus a blank flag.
 * Every call that adds or removes a member tells m_selector, with the same index, right after
 * changing m_members, so the selector's count and numbering follow the vector. The first blank or
 * image with data fixes the size later members must match. Layout settles rows and kind and
 * restarts the selector, whose order SelectedImages and FileOrder read.
 */
#include "sets/multi_image_doc.h"

#include "image/image_doc.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

// Returns at the first failing check, and a default ConnectCheck (empty message) means accepted;
// stacks skip the rows checks, and low/high are filled only for the two range checks.
ConnectCheck CheckConnect(const ConnectRequest& r) {
    ConnectCheck c;
    const int n = r.selected;
    if (n < 1) {
        c.field = ConnectCheck::Field::Images;
        c.message = "Select at least one image.";
        return c;
    }
    if (!r.stacked && n > CMultiImageDoc::kMaxTiles) {
        c.field = ConnectCheck::Field::Images;
        c.message = "A tiled set can only contain a maximum of 16 images";
        return c;
    }
    if (r.stacked && n > CMultiImageDoc::kMaxImages) {
        c.field = ConnectCheck::Field::Images;
        c.message = "A stacked set can only contain a maximum of 64 images";
        return c;
    }
    // Blanks must bring the set to at least two members: n = 1 gives low 1, n of 2 or more gives
    // low 0; high fills the kind's capacity, so a tile of 10 images takes 0 to 6 blanks.
    const int low = n < 3 ? 2 - n : 0;
    const int high = (r.stacked ? CMultiImageDoc::kMaxImages : CMultiImageDoc::kMaxTiles) - n;
    if (r.blanks < low || r.blanks > high) {
        c.field = ConnectCheck::Field::Blanks;
        c.low = low;
        c.high = high;
        c.message = "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
        return c;
    }
    if (!r.stacked) {
        const int total = n + r.blanks;
        if (r.rows < 1 || r.rows > total) {
            c.field = ConnectCheck::Field::Rows;
            c.low = 1;
            c.high = total;
            c.message = "Please enter an integer between 1 and " + std::to_string(total) + ".";
            return c;
        }
        // Rows must split the members evenly: 6 images and 0 blanks take 1, 2, 3 or 6 rows, while
        // 4 rows fails here since 6 % 4 = 2.
        if (total % r.rows != 0) {
            c.field = ConnectCheck::Field::Rows;
            c.message = "The number of rows must exactly divide the number of images selected";
            return c;
        }
    }
    return c;
}

CMultiImageDoc::CMultiImageDoc() = default;

// The members are released in the body, before the selector and the CDoc base are destroyed.
CMultiImageDoc::~CMultiImageDoc() { m_members.clear(); }

// A referenced member is listed itself, an owned member through its own GetParts.
std::vector<CDoc*> CMultiImageDoc::GetParts() const {
    std::vector<CDoc*> out;
    for (const Member& m : m_members) {
        if (!m.owned) out.push_back(m.doc.get());
        else // an owned composite's components are held through it
            for (CDoc* p : m.owned->GetParts()) out.push_back(p);
    }
    return out;
}

// Owned members are reached the same way, since their DocRef points at the owned document.
CImageDoc* CMultiImageDoc::Image(int i) const {
    if (i < 0 || i >= Count()) return nullptr;
    return m_members[static_cast<std::size_t>(i)].doc.get();
}

bool CMultiImageDoc::IsBlank(int i) const {
    return i >= 0 && i < Count() && m_members[static_cast<std::size_t>(i)].blank;
}

bool CMultiImageDoc::Owns(int i) const {
    return i >= 0 && i < Count() && m_members[static_cast<std::size_t>(i)].owned != nullptr;
}

int CMultiImageDoc::IndexOf(const CDoc& doc) const {
    for (int i = 0; i < Count(); ++i)
        if (Image(i) == &doc) return i;
    return -1;
}

// The first member that is a blank or has data decides: a blank gives the size it was made with,
// an image its pixel size; empty non-blank members are skipped.
Size CMultiImageDoc::ImageSize() const {
    for (const Member& m : m_members) {
        if (m.blank) return m.doc->sourceSize();
        if (!m.doc->IsEmpty()) return {m.doc->image().width(), m.doc->image().height()};
    }
    return {};
}

// An empty set takes any document, and so does an empty document; otherwise width and height must
// equal ImageSize. The 64-member cap holds for stacks and tiles alike.
bool CMultiImageDoc::fits(const CImageDoc& doc) const {
    if (Count() >= kMaxImages) return false;
    if (m_members.empty()) return true;
    const Size s = ImageSize();
    if (doc.IsEmpty()) return true;
    return doc.image().width() == s.width && doc.image().height() == s.height;
}

// push_back comes before imageAdded, so the selector numbers the new member Count() - 1.
bool CMultiImageDoc::AddImage(CImageDoc& doc) {
    if (!fits(doc)) return false;
    Member m;
    m.doc = DocRef<CImageDoc>(&doc);
    m_members.push_back(std::move(m));
    m_selector.imageAdded();
    return true;
}

bool CMultiImageDoc::AddOwnedImage(std::unique_ptr<CImageDoc> doc) {
    if (!doc || !fits(*doc)) return false;
    Member m;
    m.owned = std::move(doc);
    // doc points at the owned document so Image and IndexOf treat it as any other member; Member's
    // field order releases this reference first.
    m.doc = DocRef<CImageDoc>(m.owned.get());
    m_members.push_back(std::move(m));
    m_selector.imageAdded();
    return true;
}

bool CMultiImageDoc::AddBlank(Size size) {
    if (Count() >= kMaxImages) return false;
    // A given size counts only for the first member; later blanks copy ImageSize so they match the
    // grid.
    const Size s = m_members.empty() ? size : ImageSize();
    auto doc = std::make_unique<CImageDoc>();
    doc->setSourceSize(s);
    doc->SetName("Blank");
    if (!AddOwnedImage(std::move(doc))) return false;
    // Marked only after AddOwnedImage succeeded, so back() is the blank just added.
    m_members.back().blank = true;
    return true;
}

bool CMultiImageDoc::RemoveImage(int i) {
    if (i < 0 || i >= Count()) return false;
    // An owned member's document is destroyed with its entry; imageRemoved then renumbers the
    // later images in the order.
    m_members.erase(m_members.begin() + i);
    m_selector.imageRemoved(i);
    return true;
}

void CMultiImageDoc::Clear() {
    m_members.clear();
    // The selector is emptied but keeps the set's kind.
    m_selector.reset(0, m_stacked);
}

void CMultiImageDoc::TakeMembersFrom(CMultiImageDoc& other) {
    // Moving the vector into itself would leave it in an unspecified state, so a self call returns
    // at once.
    if (&other == this) return;
    m_members = std::move(other.m_members);
    m_rows = other.m_rows;
    m_stacked = other.m_stacked;
    m_selector = other.m_selector;
    // A moved-from vector is valid but not guaranteed empty, so other is cleared explicitly and
    // its selector restarts at count 0.
    other.m_members.clear();
    other.m_selector.reset(0, other.m_stacked);
}

std::unique_ptr<CImageDoc> CMultiImageDoc::TakeOwned(int i) {
    if (!Owns(i)) return nullptr;
    Member& m = m_members[static_cast<std::size_t>(i)];
    // The reference is dropped before the owned document is moved out, the same order Member's
    // fields follow on destruction.
    m.doc.reset();
    std::unique_ptr<CImageDoc> out = std::move(m.owned);
    m_members.erase(m_members.begin() + i);
    m_selector.imageRemoved(i);
    return out;
}

bool CMultiImageDoc::Layout() {
    const int n = Count();
    // Fewer than two or more than 64 members leave rows, kind and selector unchanged.
    if (n < 2 || n > kMaxImages) return false;
    if (!m_stacked && n > kMaxTiles) m_stacked = true;
    // Example: a tile of 12 with 5 rows has 12 % 5 = 2, so it gets 1 row; a stack always gets 1.
    if (m_stacked || m_rows < 1 || m_rows > kMaxRows || n % m_rows != 0) m_rows = 1;
    m_selector.reset(n, m_stacked);
    return true;
}

std::vector<CImageDoc*> CMultiImageDoc::SelectedImages() const {
    std::vector<CImageDoc*> out;
    // Blanks give null entries so that positions still match the selector's.
    for (int i : m_selector.order()) out.push_back(IsBlank(i) ? nullptr : Image(i));
    return out;
}

std::vector<const CDIB*> CMultiImageDoc::SelectedData() const {
    std::vector<const CDIB*> out;
    for (CImageDoc* doc : SelectedImages()) {
        // One blank, empty or composite image empties the whole result, so the caller gets every
        // selected image or none.
        if (!doc || doc->IsEmpty() || doc->IsComposite()) return {};
        out.push_back(&doc->image());
    }
    return out;
}

std::vector<std::optional<double>> CMultiImageDoc::ProfileValues(int x, int y) const {
    std::vector<std::optional<double>> out;
    for (int i = 0; i < Count(); ++i) {
        const CImageDoc* doc = Image(i);
        std::optional<double> v;
        if (doc && !IsBlank(i) && !doc->IsEmpty() && !doc->IsComposite()) {
            const CDIB& d = doc->image();
            // Pixels outside the image and members displayed at 24 bits give nullopt.
            if (x >= 0 && y >= 0 && x < d.width() && y < d.height() && d.displayBits() != 24) {
                const double value = d.GetValue(x, y);
                if (!std::isnan(value) && !d.isNull(value)) v = value;
            }
        }
        out.push_back(v);
    }
    return out;
}

std::vector<std::string> CMultiImageDoc::MemberNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < Count(); ++i) out.push_back(IsBlank(i) ? std::string("Blank") : Image(i)->DisplayName());
    return out;
}

std::vector<int> CMultiImageDoc::FileOrder() const {
    // The selector's order is used only for a stack whose selector is a stack holding every
    // member; otherwise 0 to Count() - 1 in document order.
    if (m_stacked && m_selector.stacked() && m_selector.size() == Count()) return m_selector.order();
    std::vector<int> out(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i) out[static_cast<std::size_t>(i)] = i;
    return out;
}

} // namespace tarnu
