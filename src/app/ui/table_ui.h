#pragma once
/// How tables join the workbench: the "Table" document type (New makes a class table after
/// asking "Number of classes:"), ".tbl" files with the images and class tables they name
/// opened and linked, the table window and its menu, and what table views do with image
/// views (Go To, the Insert key).
namespace tarnu {

class CTableDoc;
class Workbench;

void installTableUi(Workbench& workbench);

/// Links a table read from a file to the documents it names: its images are found open or
/// opened in windows of their own, a training-set table's class table likewise; a file that
/// cannot be found leaves that link empty. Titles in the headers follow the documents.
void linkTableDocuments(Workbench& workbench, CTableDoc& table);

} // namespace tarnu
