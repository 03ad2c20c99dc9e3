#include "platform/posix/pugi_xml.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/posix/file_replace.h"
#include "platform/posix/xml_reader.h"
#include "platform/posix/xml_text.h"

namespace k7v::platform {

namespace {

using settings::XmlLoadResult;
using settings::XmlNode;
using settings::XmlSaveResult;

bool ReadWholeFile(std::FILE* file, std::string& data)
{
    char buffer[8192];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    return !std::ferror(file);
}

// pugixml writes any name it is given; a name that is not an XML name would leave a file that no
// parser loads, so it is refused as the Windows DOM refuses it. Bytes from 0x80 up are taken as
// parts of UTF-8 name characters.
bool IsXmlName(const std::string& name)
{
    auto starts = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    };
    auto continues = [&](unsigned char c) { return starts(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    if (name.empty() || !starts(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!continues(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// pugixml cannot hold an element outside the tree, so every handle is a slot of the document: it
// names the node, or for an element created but not yet appended, the name it will get.
struct Slot {
    pugi::xml_node node;
    std::string pendingName;
};

class PugiXmlDocument : public settings::XmlDocument {
public:
    XmlLoadResult Load(const std::string& location) override;
    settings::XmlSaveResult Save(const std::string& location) override;
    std::string Why() const override { return why_; }

    XmlNode DocumentElement() override { return Handle(doc_.document_element()); }
    XmlNode CreateElement(const std::string& name) override
    {
        if (!IsXmlName(name)) return nullptr;
        slots_.push_back({pugi::xml_node(), name});
        return reinterpret_cast<XmlNode>(&slots_.back());
    }
    XmlNode AppendChild(XmlNode parent, XmlNode child) override;
    XmlNode SelectSingleNode(XmlNode context, const std::string& name) override;
    std::string Text(XmlNode node) override;
    void SetText(XmlNode node, const std::string& text) override;
    XmlNode ParentNode(XmlNode node) override { return Handle(Node(node).parent()); }
    void RemoveChild(XmlNode parent, XmlNode child) override;

private:
    XmlNode Handle(pugi::xml_node node)
    {
        if (!node) return nullptr;
        slots_.push_back({node, {}});
        return reinterpret_cast<XmlNode>(&slots_.back());
    }
    static Slot* SlotOf(XmlNode handle) { return reinterpret_cast<Slot*>(handle); }
    static pugi::xml_node Node(XmlNode handle) { return handle ? SlotOf(handle)->node : pugi::xml_node(); }

    // Notes that the content of `node` changed, so that a save rewrites the root's child that
    // holds it.
    void Touch(pugi::xml_node node);
    bool Splice(std::string& bytes);

    pugi::xml_document doc_;
    std::deque<Slot> slots_;  // a deque keeps every slot at its address while more are added
    XmlLoadResult loaded_ = XmlLoadResult::Missing;
    std::string why_;  // of the last failed Load or Save, where the system gave a reason
    // The file as loaded, and where its root and the root's children lie in it. A save copies
    // every byte it has no reason to change.
    std::string original_;
    XmlFileLayout layout_;
    bool changed_ = false;
    std::unordered_set<pugi::xml_node_struct*> dirty_;  // root children from the file to rewrite
    std::vector<ByteRange> removed_;                    // root children from the file now gone
    bool rootDirty_ = false;    // the root's own content changed otherwise: it is rewritten whole
    bool outsideRoot_ = false;  // something outside the root changed: nothing is saved
};

XmlLoadResult PugiXmlDocument::Load(const std::string& location)
{
    doc_.reset();
    slots_.clear();
    original_.clear();
    layout_ = XmlFileLayout();
    changed_ = rootDirty_ = outsideRoot_ = false;
    dirty_.clear();
    removed_.clear();
    loaded_ = XmlLoadResult::Missing;
    why_.clear();
    if (location.empty()) return loaded_;

    std::FILE* file = std::fopen(location.c_str(), "rb");
    if (!file) {
        why_ = std::strerror(errno);
        loaded_ = errno == ENOENT || errno == ENOTDIR ? XmlLoadResult::Missing : XmlLoadResult::Unreadable;
        return loaded_;
    }
    std::string data;
    bool read = ReadWholeFile(file, data);
    if (!read) why_ = std::strerror(errno);
    std::fclose(file);
    // An empty file holds nothing that could be lost: it is written anew like a missing one.
    if (!read) loaded_ = XmlLoadResult::Unreadable;
    if (!read || data.empty()) return loaded_;

    loaded_ = ReadXml(data, doc_, layout_);
    if (loaded_ == XmlLoadResult::Loaded) original_ = std::move(data);
    return loaded_;
}

// The node and its content as the file's bytes; false when the file's encoding cannot hold it.
bool Serialize(pugi::xml_node node, XmlEncoder& out)
{
    switch (node.type()) {
        case pugi::node_element: {
            out.Markup("<");
            out.Markup(node.name());
            for (pugi::xml_attribute attribute : node.attributes()) {
                out.Markup(" ");
                out.Markup(attribute.name());
                out.Markup("=\"");
                out.Attribute(attribute.value());
                out.Markup("\"");
            }
            if (!node.first_child()) {
                out.Markup("/>");
                break;
            }
            out.Markup(">");
            for (pugi::xml_node child : node.children()) Serialize(child, out);
            out.Markup("</");
            out.Markup(node.name());
            out.Markup(">");
            break;
        }
        case pugi::node_pcdata:
            out.Text(node.value());
            break;
        case pugi::node_cdata:
            out.Markup("<![CDATA[");
            out.Markup(node.value());
            out.Markup("]]>");
            break;
        case pugi::node_comment:
            out.Markup("<!--");
            out.Markup(node.value());
            out.Markup("-->");
            break;
        case pugi::node_pi:
            out.Markup("<?");
            out.Markup(node.name());
            if (*node.value()) out.Markup(" ");
            out.Markup(node.value());
            out.Markup("?>");
            break;
        default:
            break;
    }
    return out.Ok();
}

// The tree in one fixed form, for telling whether two documents hold the same.
std::string Fingerprint(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

bool PugiXmlDocument::Splice(std::string& bytes)
{
    pugi::xml_node root = doc_.document_element();
    if (outsideRoot_ || !root) return false;
    auto encoder = [&] { return XmlEncoder(layout_.encoding, layout_.crlf); };
    auto rewriteRoot = [&] {
        XmlEncoder out = encoder();
        if (!Serialize(root, out)) return false;
        bytes = original_.substr(0, layout_.root.begin) + out.Bytes() + original_.substr(layout_.root.end);
        return true;
    };
    if (rootDirty_) return rewriteRoot();

    struct Edit {
        ByteRange range;
        std::string bytes;
    };
    std::vector<Edit> edits;
    XmlEncoder added = encoder();
    for (pugi::xml_node child : root.children()) {
        auto fromFile = layout_.children.find(child.internal_object());
        if (fromFile != layout_.children.end()) {
            // The store only ever appends to the root; anything else is written as a new root.
            if (!added.Bytes().empty()) return rewriteRoot();
            if (!dirty_.count(child.internal_object())) continue;
            XmlEncoder out = encoder();
            if (!Serialize(child, out)) return false;
            edits.push_back({fromFile->second, out.Bytes()});
        } else if (child.type() == pugi::node_element) {
            if (!Serialize(child, added)) return false;
        } else if (!added.Bytes().empty()) {
            return rewriteRoot();
        }
    }
    for (const ByteRange& range : removed_) edits.push_back({range, {}});
    if (!added.Bytes().empty()) {
        if (!layout_.rootEmptyTag) {
            edits.push_back({{layout_.rootContentEnd, layout_.rootContentEnd}, added.Bytes()});
        } else {
            // "<profile/>" becomes "<profile>", the new children, "</profile>".
            XmlEncoder slash = encoder();
            slash.Markup("/>");
            std::size_t tagEnd = layout_.rootContentBegin;
            std::size_t size = slash.Bytes().size();
            if (tagEnd < size || original_.compare(tagEnd - size, size, slash.Bytes()) != 0) return rewriteRoot();
            XmlEncoder out = encoder();
            out.Markup(">");
            out.Markup("</");
            out.Markup(root.name());
            out.Markup(">");
            if (!out.Ok()) return false;
            std::string close = out.Bytes();
            XmlEncoder gt = encoder();
            gt.Markup(">");
            close.insert(gt.Bytes().size(), added.Bytes());
            edits.push_back({{tagEnd - size, tagEnd}, close});
        }
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin < b.range.begin; });
    bytes.clear();
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        bytes.append(original_, at, edit.range.begin - at);
        bytes += edit.bytes;
        at = edit.range.end;
    }
    bytes.append(original_, at, std::string::npos);
    return true;
}

XmlSaveResult PugiXmlDocument::Save(const std::string& location)
{
    why_.clear();
    if (location.empty()) return XmlSaveResult::NoLocation;
    if (loaded_ != XmlLoadResult::Loaded && loaded_ != XmlLoadResult::Missing) return XmlSaveResult::NotLoaded;

    std::string bytes;
    if (loaded_ == XmlLoadResult::Missing) {
        // A new file: the root alone, in UTF-8 without a declaration.
        XmlEncoder out(XmlEncoding::Utf8, false);
        if (!doc_.document_element() || !Serialize(doc_.document_element(), out)) return XmlSaveResult::Mismatch;
        bytes = out.Bytes();
    } else if (!changed_) {
        return XmlSaveResult::Unchanged;
    } else if (!Splice(bytes)) {
        return XmlSaveResult::Mismatch;
    }

    // What was written must read back, by the same strict reading, as the document in memory.
    pugi::xml_document check;
    XmlFileLayout checkLayout;
    if (ReadXml(bytes, check, checkLayout) != XmlLoadResult::Loaded || Fingerprint(check) != Fingerprint(doc_)) {
        return XmlSaveResult::Mismatch;
    }
    errno = 0;
    const XmlSaveResult result = ReplaceFileContent(location, bytes);
    if (result == XmlSaveResult::WriteFailed && errno != 0) why_ = std::strerror(errno);
    return result;
}

void PugiXmlDocument::Touch(pugi::xml_node node)
{
    changed_ = true;
    if (loaded_ != XmlLoadResult::Loaded) return;  // a new file is written whole
    pugi::xml_node root = doc_.document_element();
    if (!root || node == doc_) {
        outsideRoot_ = true;
        return;
    }
    if (node == root) {
        rootDirty_ = true;
        return;
    }
    while (node && node.parent() != root) node = node.parent();
    if (!node) {
        outsideRoot_ = true;
    } else if (layout_.children.count(node.internal_object())) {
        dirty_.insert(node.internal_object());
    } else if (node.type() != pugi::node_element) {
        // Text, comments and the like between the root's children are not tracked one by one.
        rootDirty_ = true;
    }
    // An element added after the load is written whole anyway.
}

XmlNode PugiXmlDocument::AppendChild(XmlNode parent, XmlNode child)
{
    if (!child) return nullptr;
    pugi::xml_node target = parent ? Node(parent) : static_cast<pugi::xml_node>(doc_);
    if (!target) return nullptr;
    Slot* slot = SlotOf(child);
    if (slot->node) {
        // A node moved within the tree: both places change.
        Touch(slot->node.parent());
        rootDirty_ = rootDirty_ || loaded_ == XmlLoadResult::Loaded;
        slot->node = target.append_move(slot->node);
    } else {
        slot->node = target.append_child(slot->pendingName.c_str());
        if (slot->node) slot->pendingName.clear();
    }
    if (!slot->node) return nullptr;
    if (target != doc_.document_element()) Touch(target);
    changed_ = true;
    return child;
}

XmlNode PugiXmlDocument::SelectSingleNode(XmlNode context, const std::string& name)
{
    for (pugi::xml_node child = Node(context).first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && name == child.name()) return Handle(child);
    }
    return nullptr;
}

std::string PugiXmlDocument::Text(XmlNode node)
{
    pugi::xml_node start = Node(node);
    if (start.type() == pugi::node_pcdata || start.type() == pugi::node_cdata) return start.value();
    std::string text;
    // Depth-first, in document order, over every text and CDATA section below the node.
    for (pugi::xml_node n = start.first_child(); n && n != start;) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != start && !n.next_sibling()) n = n.parent();
        if (n != start) n = n.next_sibling();
    }
    return text;
}

void PugiXmlDocument::SetText(XmlNode node, const std::string& text)
{
    pugi::xml_node target = Node(node);
    if (!target) return;
    Touch(target);
    if (target.type() != pugi::node_element) {
        target.set_value(text.c_str());
        return;
    }
    while (pugi::xml_node child = target.first_child()) target.remove_child(child);
    if (!text.empty()) target.append_child(pugi::node_pcdata).set_value(text.c_str());
}

void PugiXmlDocument::RemoveChild(XmlNode parent, XmlNode child)
{
    pugi::xml_node from = Node(parent);
    pugi::xml_node node = Node(child);
    if (!from || !node || node.parent() != from) return;
    if (from == doc_.document_element()) {
        changed_ = true;
        auto fromFile = layout_.children.find(node.internal_object());
        if (fromFile != layout_.children.end()) {
            removed_.push_back(fromFile->second);
            layout_.children.erase(fromFile);
            dirty_.erase(node.internal_object());
        } else if (node.type() != pugi::node_element) {
            Touch(node);
        }
    } else {
        Touch(from);
    }
    from.remove_child(node);
    SlotOf(child)->node = pugi::xml_node();
}

}  // namespace

std::unique_ptr<settings::XmlDocument> CreatePugiXmlDocument()
{
    return std::make_unique<PugiXmlDocument>();
}

}  // namespace k7v::platform
