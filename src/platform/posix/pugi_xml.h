// The XML DOM port on pugixml, for native builds (tests and the simulated host).
#pragma once

#include <memory>

#include "settings/xml_dom.h"

namespace k7v::platform {

// A fresh, empty document. It loads only what a conforming XML parser accepts and what it can write
// back as it is. A save rewrites only the children of the root that changed, in the file's own
// encoding and line ends, and copies every other byte of the file; a document left as it was
// loaded is not written at all.
std::unique_ptr<settings::XmlDocument> CreatePugiXmlDocument();

}  // namespace k7v::platform
