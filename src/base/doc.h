#pragma once
/// `CDoc`: the base of every document: its type, a display name, a description, the path it
/// was read from or saved to, a modified flag, and the queries views and commands ask of
/// documents.
#include "base/doc_type.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnu {

class CDIB;

class CDoc {
public:
    virtual ~CDoc() = default;

    /// The type of the document; the workbench finds how to show, open and save it by this.
    virtual DocType GetDocType() const = 0;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string n) { m_name = std::move(n); }
    const std::string& GetDescription() const { return m_description; }
    void SetDescription(std::string d) { m_description = std::move(d); }
    const std::string& GetPathName() const { return m_path; }
    void SetPathName(std::string p) { m_path = std::move(p); }
    /// The name shown in captions and prompts: the name when set, else the file's title.
    std::string DisplayName() const;
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool m = true) {
        m_modified = m;
        ++m_revision;
    }
    /// Increases on every change, so that views can tell they are out of date.
    std::uint64_t Revision() const { return m_revision; }
    void Touch() { ++m_revision; }

    virtual bool IsComposite() const { return false; }
    virtual bool IsEmpty() const { return true; }
    virtual bool HasCoordinates() const { return true; }
    virtual CDoc* GetComponentDoc(int) { return this; }
    virtual const CDIB* GetDIB(int) const { return nullptr; }
    virtual CDIB* GetDIB(int) { return nullptr; }
    /// The palette of channel i as 0xAARRGGBB entries; empty when the channel has none.
    virtual std::span<const std::uint32_t> GetPalette(int) const { return {}; }

    /// How many documents hold this one as a part (the sets and colour composites it belongs
    /// to). While any does, the document stays open even when its last window closes; its
    /// owner learns through the callback when the last holder lets go.
    int Holders() const { return m_holders; }
    /// The documents this one holds, once per holding (a set's members, a composite's
    /// components); those it owns itself are not listed.
    virtual std::vector<CDoc*> GetParts() const { return {}; }
    void AddHolder() { ++m_holders; }
    void ReleaseHolder() {
        if (--m_holders == 0 && m_whenUnheld) m_whenUnheld(*this);
    }
    void SetWhenUnheld(std::function<void(CDoc&)> f) { m_whenUnheld = std::move(f); }

    /// Save and Save As are offered only for documents with content; Save also needs a change.
    bool CanSaveAs() const { return !IsEmpty(); }
    bool CanSave() const { return !IsEmpty() && IsModified(); }

protected:
    /// Saves a document that serialises to bytes: written through a temporary file, then the
    /// path is taken and the modified flag cleared.
    Result SaveBytes(const std::string& path, const std::vector<std::byte>& bytes);
    /// Opens a document from a whole file: `read` parses the bytes (leaving the document as it
    /// was on failure), then the path is taken and the modified flag cleared. Only the first
    /// maxBytes of the file are read, so that a huge file costs no more than the format needs.
    Result OpenBytes(const std::string& path, const std::function<Result(std::span<const std::byte>)>& read,
                     std::size_t maxBytes = static_cast<std::size_t>(-1));

    std::string m_name;
    std::string m_description;
    std::string m_path;
    bool m_modified = false;
    std::uint64_t m_revision = 0;

private:
    int m_holders = 0;
    std::function<void(CDoc&)> m_whenUnheld;
};

/// A counted reference to a document held as a part of another (a member of a set, a component
/// of a colour composite). It does not own the document: it tells its owner, through the
/// holder count, not to destroy it while held.
template <class T> class DocRef {
public:
    DocRef() = default;
    explicit DocRef(T* doc) : m_doc(doc) {
        if (m_doc) m_doc->AddHolder();
    }
    DocRef(const DocRef& o) : DocRef(o.m_doc) {}
    DocRef(DocRef&& o) noexcept : m_doc(o.m_doc) { o.m_doc = nullptr; }
    DocRef& operator=(const DocRef& o) {
        if (this != &o) {
            DocRef copy(o);
            swap(copy);
        }
        return *this;
    }
    DocRef& operator=(DocRef&& o) noexcept {
        if (this != &o) {
            reset();
            m_doc = o.m_doc;
            o.m_doc = nullptr;
        }
        return *this;
    }
    ~DocRef() { reset(); }

    void reset() {
        if (T* d = m_doc) {
            m_doc = nullptr;
            d->ReleaseHolder();
        }
    }
    void swap(DocRef& o) noexcept { std::swap(m_doc, o.m_doc); }
    T* get() const { return m_doc; }
    T* operator->() const { return m_doc; }
    T& operator*() const { return *m_doc; }
    explicit operator bool() const { return m_doc != nullptr; }

private:
    T* m_doc = nullptr;
};

} // namespace tarnu
