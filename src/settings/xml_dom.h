// The XML DOM the profile store works through: one document per store, created by the platform.
//
// Nodes cross the port as opaque handles that the document owns and frees with itself. A handle
// stays valid for the document's life, except the handles of a node handed to RemoveChild and of
// the former content of a node handed to SetText, and every handle from before a Load: those must
// not be used again. Null is "none".
// Texts are narrow: the system's ANSI code page on Windows, the bytes as given elsewhere.
#pragma once

#include <string>

namespace k7v::settings {

struct XmlNodeTag;
using XmlNode = XmlNodeTag*;

// What a load found at the file location. Every outcome but Loaded and Missing leaves a file
// that must never be written over.
enum class XmlLoadResult {
    Loaded,      // the document holds the file's content
    Missing,     // no file there, an empty file, or no usable location: the document is empty
    Unreadable,  // a file is there but could not be read: the document is empty
    Malformed,   // the file is not well-formed XML: the document is empty
    Unfaithful,  // well-formed, but the back-end could not write it back as it is: the document is empty
};

// What a save did.
enum class XmlSaveResult {
    Saved,        // the file holds the document
    Unchanged,    // the document is as loaded: the file was left alone
    NotLoaded,    // the file there did not load, so it was not written over
    NoLocation,   // there is no file location, or no document
    ReadOnly,     // the file is read-only
    Mismatch,     // the written form does not read back as the document in memory
    WriteFailed,  // the file could not be written; it is as it was
};

class XmlDocument {
public:
    virtual ~XmlDocument() = default;

    // Replaces the document by the file's content; on any failure the document is left empty.
    virtual XmlLoadResult Load(const std::string& location) = 0;
    // Writes the whole document to `location`, replacing the file only once the new content is
    // complete and reads back as the document in memory. A symbolic link keeps pointing at the
    // file it names; a read-only file is never replaced. Anything but Saved and Unchanged leaves
    // the old file as it was.
    virtual XmlSaveResult Save(const std::string& location) = 0;
    // In words for the machinist, why the last Load or Save that failed failed: the parser's or the
    // system's reason ("Permission denied"); empty when the back-end cannot tell.
    virtual std::string Why() const { return {}; }

    // The root element, or null for an empty document.
    virtual XmlNode DocumentElement() = 0;
    // A new element, not yet in the tree.
    virtual XmlNode CreateElement(const std::string& name) = 0;
    // Appends `child` as the last child of `parent` (null parent: the document itself). Returns
    // the appended node, or null when the DOM refused it.
    virtual XmlNode AppendChild(XmlNode parent, XmlNode child) = 0;
    // The first child element of `context` named exactly `name`, or null.
    virtual XmlNode SelectSingleNode(XmlNode context, const std::string& name) = 0;

    // The joined text of the node and its descendants; empty when there is none.
    virtual std::string Text(XmlNode node) = 0;
    // Replaces the node's whole content by one text.
    virtual void SetText(XmlNode node, const std::string& text) = 0;

    virtual XmlNode ParentNode(XmlNode node) = 0;
    virtual void RemoveChild(XmlNode parent, XmlNode child) = 0;

    // The DOM service's own text comparison (exact, case included).
    virtual bool SameText(const std::string& a, const std::string& b) { return a == b; }
};

}  // namespace k7v::settings
