// Reading a profile file with a conforming XML parser (expat) into a pugixml tree, with the byte
// positions that let a save rewrite only what changed.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>

#include "platform/posix/xml_text.h"
#include "settings/xml_dom.h"

namespace k7v::platform {

// A stretch of the file's bytes: [begin, end).
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct XmlFileLayout {
    XmlEncoding encoding = XmlEncoding::Utf8;
    bool crlf = false;                 // the file ends its lines with CR LF
    ByteRange root;                    // the root element, start tag to end tag
    std::size_t rootContentBegin = 0;  // just after the root's start tag
    std::size_t rootContentEnd = 0;    // the start of the root's end tag
    bool rootEmptyTag = false;         // the root is written as one empty-element tag
    // Every child element of the root, by its pugixml node.
    std::unordered_map<pugi::xml_node_struct*, ByteRange> children;
};

// Fills `doc` (emptied first) with the elements, attributes as written, text, CDATA sections,
// comments and processing instructions inside the root. Returns Loaded, Malformed for what a
// conforming parser rejects, or Unfaithful for a document that cannot be written back as it is:
// one that declares entities or refers to undeclared ones, one in an encoding this back-end cannot
// write, or one holding characters its own encoding cannot hold. Only Loaded leaves `doc` filled.
settings::XmlLoadResult ReadXml(std::string_view bytes, pugi::xml_document& doc, XmlFileLayout& layout);

}  // namespace k7v::platform
