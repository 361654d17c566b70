#pragma once
/// `CHDFDoc`: the document of the scientific file browser. A file holding many objects (netCDF,
/// HDF4, ENVISAT N1) is not read as one image: its handler lists the objects as browser items,
/// which the browser shows as a tree of headings beside a list of the chosen heading's objects,
/// and reads the objects the user opens, one at a time. The document owns the handler (the
/// library's file stays open with it) and the item list; which rows the tree and the list show
/// is decided here, so that the views only draw it.
#include "base/doc.h"
#include "image/scientific_file.h"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnu {

/// How the browser opens the rows chosen in its list.
enum class BrowseMode : int {
    Items = 0,      // objects as images (one per band), the others as text of their properties
    Connected = 1,  // as Items, the images of one size joining a new set
    Properties = 2, // every object as text of its properties
};

/// The tree of a browser's items: the parent of each item (-1 at the top). An item whose level
/// is deeper than the previous item's becomes its child; one of the same or a shallower level
/// goes back up to the last item shallower than itself.
std::vector<int> BrowserParents(std::span<const BrowserItem> items);

class CHDFDoc : public CDoc {
public:
    /// Takes the handler of a browsable file and the list it gives; path names the document
    /// (the file, as the window's caption and the recent files show it).
    CHDFDoc(std::unique_ptr<CScientificFile> file, std::string path);
    ~CHDFDoc() override;

    DocType GetDocType() const override { return DocType::ScientificBrowser; }
    /// Nothing to save: the browser only reads its file.
    bool IsEmpty() const override { return true; }
    bool HasCoordinates() const override { return false; }

    CScientificFile& File() const { return *m_file; }
    const std::vector<BrowserItem>& Items() const { return m_items; }
    int Count() const { return static_cast<int>(m_items.size()); }
    /// The parent of an item in the tree, -1 for a top-level item (or no such item).
    int Parent(int item) const;
    /// The children of an item in list order; -1 gives the top-level items.
    std::vector<int> Children(int item) const;
    /// The rows the list shows when a tree node is chosen: the node's children, or the node
    /// itself when it has none (a leaf lists itself only).
    std::vector<int> ListedItems(int node) const;
    /// The node chosen when the browser opens: the first heading that holds an object that can
    /// be shown as an image, else the first item.
    int FirstNode() const;

    /// Whether "Open Connected" of these rows makes a set: every selected data set and raster
    /// image has one size (not 0) and their bands add up to more than one.
    bool ConnectsAsSet(std::span<const int> selected) const;
    /// The name that tells an object from every other of the file: its own name, or, when
    /// another object has the same name (data sets of one name in two groups), the name with
    /// its item number as `tarnu-cli list` counts them ("mysds (item 6)").
    std::string ObjectName(int item) const;
    /// The title of an object's documents when read whole: the file's name with the object's
    /// name (ObjectName) before the extension ("scene sst.nc"), as its reader titles it.
    std::string ItemTitle(int item) const;
    /// A title the reader gave a document of an object (its path: "<dir>/<file> <name>[ #02]
    /// [ From ...]<ext>") with the object's name made ObjectName; unchanged when the name is the
    /// object's alone or the title is not one the reader gave.
    std::string UniqueTitle(int item, const std::string& readerTitle) const;
    /// The title of the text window of an object's properties: its title and " Properties", so
    /// that it is told from the object's image ("scene sst.nc Properties").
    std::string PropertiesTitle(int item) const { return ItemTitle(item) + " Properties"; }

private:
    /// The file's name without its extension, and the extension ("scene", ".nc").
    std::pair<std::string, std::string> fileName() const;

    std::unique_ptr<CScientificFile> m_file;
    std::vector<BrowserItem> m_items;
    std::vector<int> m_parents;
    std::vector<bool> m_sharedName; // another item has the same name
};

} // namespace tarnu
