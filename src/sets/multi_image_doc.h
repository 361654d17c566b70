#pragma once
/// `CMultiImageDoc`: a set (".set"): co-registered images of one size viewed together and handed,
/// in the selector's order, to multi-image operations. A stack shows one image at a time; a tile
/// shows up to 16 side by side in rows. Members are image documents held by reference (they stay
/// shared with any window that shows them), except the blanks and the colour composites read
/// from a set file, which the set owns.
#include "base/doc.h"
#include "base/result.h"
#include "image/geometry.h"
#include "sets/selector_order.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class CDIB;
class CImageDoc;

/// What Connect is asked for: n images chosen, blanks to add, rows and whether it is a stack.
struct ConnectRequest {
    int selected = 0;
    int rows = 1;
    int blanks = 0;
    bool stacked = false;
};

/// Why a Connect request is refused: a message, and for a value out of range the field and its
/// limits (shown as "Please enter an integer between %1 and %2.").
struct ConnectCheck {
    enum class Field { None, Images, Rows, Blanks };
    Field field = Field::None;
    std::string message; // empty: accepted
    int low = 0, high = 0;
    bool ok() const { return message.empty(); }
};

/// The Connect dialog's validation, in order: tile size, stack size, the blanks' range, the rows.
ConnectCheck CheckConnect(const ConnectRequest& request);

class CMultiImageDoc : public CDoc {
public:
    static constexpr int kMaxImages = 64;
    static constexpr int kMaxTiles = 16;
    static constexpr int kMaxRows = 16;

    CMultiImageDoc();
    ~CMultiImageDoc() override;
    CMultiImageDoc(const CMultiImageDoc&) = delete;
    CMultiImageDoc& operator=(const CMultiImageDoc&) = delete;

    DocType GetDocType() const override { return DocType::Set; }
    bool IsEmpty() const override { return m_members.empty(); }
    bool HasCoordinates() const override { return false; }
    std::vector<CDoc*> GetParts() const override;

    int Count() const { return static_cast<int>(m_members.size()); }
    /// Member i, or null.
    CImageDoc* Image(int i) const;
    /// Whether member i is a blank (an image without data that keeps a tile's grid).
    bool IsBlank(int i) const;
    /// Whether the set owns member i (blanks and composites read from a set file).
    bool Owns(int i) const;
    /// The index of a member document, or -1.
    int IndexOf(const CDoc& doc) const;
    /// The size every member has (that of the first), or 0 x 0.
    Size ImageSize() const;

    /// Adds a document held by reference; false when the set is full or the size differs from
    /// the first member's.
    bool AddImage(CImageDoc& doc);
    /// Adds a document the set owns from now on; false (the document is dropped) as AddImage.
    bool AddOwnedImage(std::unique_ptr<CImageDoc> doc);
    /// Adds a blank image of the set's size (or the given size for the first member).
    bool AddBlank(Size size = {});
    /// Removes member i; false when there is none.
    bool RemoveImage(int i);
    /// Removes every member.
    void Clear();
    /// Takes every member, the rows, the kind and the selector of another set (which is left
    /// empty); this set's own members go.
    void TakeMembersFrom(CMultiImageDoc& other);
    /// Takes member i out of the set when the set owns it (a file that gives a single
    /// composite opens that composite alone); null otherwise.
    std::unique_ptr<CImageDoc> TakeOwned(int i);

    int Rows() const { return m_rows; }
    int Columns() const { return m_rows > 0 ? (Count() + m_rows - 1) / m_rows : Count(); }
    bool IsStacked() const { return m_stacked; }
    void SetRows(int rows) { m_rows = rows; }
    void SetStacked(bool stacked) { m_stacked = stacked; }
    /// Lays the set out after connecting or reading: false (nothing to show) unless it holds 2
    /// to 64 images; a tile of more than 16 images becomes a stack; the rows stay only for a
    /// tile they divide, else 1. The selector starts again (a stack in document order).
    bool Layout();

    /// The selector order of the set's frame: the images operations take, in order (the first
    /// is @1), and the image a stack shows.
    SelectorOrder& Selector() { return m_selector; }
    const SelectorOrder& Selector() const { return m_selector; }
    /// The images of the selector order (null for blanks), in that order.
    std::vector<CImageDoc*> SelectedImages() const;
    /// Their data, for operations; empty when a selected image has none.
    std::vector<const CDIB*> SelectedData() const;

    /// The value of pixel (x, y) in every member in document order: nullopt for a null pixel,
    /// a blank or a composite, and for a pixel outside the image. The spectral profile.
    std::vector<std::optional<double>> ProfileValues(int x, int y) const;
    /// The members' names in document order (blanks "Blank").
    std::vector<std::string> MemberNames() const;

    /// The members in the order a ".set" file lists them: document order for a tile, the
    /// selector's (stack) order for a stack.
    std::vector<int> FileOrder() const;

private:
    // The reference is released before an owned document goes (members are destroyed in
    // reverse order of declaration).
    struct Member {
        std::unique_ptr<CImageDoc> owned;
        DocRef<CImageDoc> doc;
        bool blank = false;
    };
    bool fits(const CImageDoc& doc) const;

    std::vector<Member> m_members;
    int m_rows = 1;
    bool m_stacked = true;
    SelectorOrder m_selector;
};

} // namespace tarnu
