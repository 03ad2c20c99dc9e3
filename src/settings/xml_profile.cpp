#include "settings/xml_profile.h"

#include <algorithm>
#include <utility>

#include "diag/log.h"
#include "settings/decimal.h"

namespace k7v::settings {

namespace {

constexpr const char* kRootName = "profile";

// "<outcome>" or "<outcome>: <the back-end's reason>".
std::string Reason(const char* outcome, const XmlDocument& document)
{
    std::string why = document.Why();
    return why.empty() ? std::string(outcome) : std::string(outcome) + ": " + why;
}

}  // namespace

XmlProfile::XmlProfile(std::unique_ptr<XmlDocument> document, std::string location)
    : document_(std::move(document)), location_(std::move(location))
{
    if (!document_) return;
    load_result_ = document_->Load(location_);
    if (load_result_ != XmlLoadResult::Loaded && load_result_ != XmlLoadResult::Missing) {
        diag::Log("profile %s cannot be loaded (%s); settings take their defaults and the file is left as it was",
                  location_.c_str(), Reason(Describe(load_result_), *document_).c_str());
    }
    if (!document_->DocumentElement()) {
        document_->AppendChild(nullptr, document_->CreateElement(kRootName));
    }
}

XmlProfile::~XmlProfile()
{
    // A failed save is not reported: the changes of this store are lost, the old file stays whole.
    if (!saved_) Save();
}

XmlSaveResult XmlProfile::Save()
{
    saved_ = true;
    if (!document_) return XmlSaveResult::NoLocation;
    // Writing the near-empty document over a profile that exists but did not load would destroy
    // the host's whole profile: such a file is left exactly as it is.
    if (load_result_ != XmlLoadResult::Loaded && load_result_ != XmlLoadResult::Missing) {
        return XmlSaveResult::NotLoaded;
    }
    const XmlSaveResult result = document_->Save(location_);
    if (result != XmlSaveResult::Saved && result != XmlSaveResult::Unchanged) {
        diag::Log("profile %s not saved (%s); the file is left as it was", location_.c_str(),
                  Reason(Describe(result), *document_).c_str());
    }
    return result;
}

XmlNode XmlProfile::Root()
{
    return document_ ? document_->DocumentElement() : nullptr;
}

XmlNode XmlProfile::FindKey(const std::string& section, const std::string& key)
{
    XmlNode root = Root();
    if (!root) return nullptr;
    XmlNode section_node = document_->SelectSingleNode(root, section);
    if (!section_node) return nullptr;
    return document_->SelectSingleNode(section_node, key);
}

XmlNode XmlProfile::FindOrCreateKey(const std::string& section, const std::string& key)
{
    XmlNode root = Root();
    if (!root) return nullptr;
    XmlNode section_node = document_->SelectSingleNode(root, section);
    if (!section_node) {
        section_node = document_->AppendChild(root, document_->CreateElement(section));
        if (!section_node) return nullptr;
        return document_->AppendChild(section_node, document_->CreateElement(key));
    }
    XmlNode key_node = document_->SelectSingleNode(section_node, key);
    if (!key_node) key_node = document_->AppendChild(section_node, document_->CreateElement(key));
    return key_node;
}

XmlNode XmlProfile::FindOrCreateSection(const std::string& section)
{
    XmlNode root = Root();
    if (!root) return nullptr;
    for (XmlNode child = document_->FirstChild(root); child; child = document_->NextSibling(child)) {
        if (document_->SameText(document_->BaseName(child), section)) return child;
    }
    return document_->AppendChild(root, document_->CreateElement(section));
}

bool XmlProfile::ReadKeyText(const std::string& section, const std::string& key, std::string& text)
{
    XmlNode key_node = FindKey(section, key);
    if (!key_node) return false;
    text = document_->Text(key_node);
    // White space alone holds no number: it counts as empty rather than as 0, which for some keys
    // is the most extreme setting.
    bool blank = std::all_of(text.begin(), text.end(), IsAsciiSpace);
    if (blank || document_->SameText(text, "")) {
        // The section stays, even when this leaves it empty.
        if (XmlNode parent = document_->ParentNode(key_node)) document_->RemoveChild(parent, key_node);
        return false;
    }
    return true;
}

bool XmlProfile::WriteKeyText(const std::string& section, const std::string& key, const std::string& text)
{
    if (XmlNode key_node = FindOrCreateKey(section, key)) document_->SetText(key_node, text);
    return true;
}

std::int32_t XmlProfile::ParseInt(const std::string& text)
{
    // Beyond the 32-bit range the value saturates.
    return ScanLeadingInteger(text).value;
}

std::int32_t XmlProfile::ReadInt(const std::string& section, const std::string& key, std::int32_t fallback)
{
    std::string text;
    if (!ReadKeyText(section, key, text)) return fallback;
    return ParseInt(text);
}

bool XmlProfile::WriteInt(const std::string& section, const std::string& key, std::int32_t value)
{
    return WriteKeyText(section, key, std::to_string(value));
}

std::string XmlProfile::ReadText(const std::string& section, const std::string& key, const std::string& fallback)
{
    std::string text;
    if (!ReadKeyText(section, key, text)) return fallback;
    return text;
}

bool XmlProfile::WriteText(const std::string& section, const std::string& key, const std::string& text)
{
    return WriteKeyText(section, key, text);
}

const char* Describe(XmlLoadResult result)
{
    switch (result) {
        case XmlLoadResult::Loaded:
            return "loaded";
        case XmlLoadResult::Missing:
            return "no file";
        case XmlLoadResult::Unreadable:
            return "file cannot be read";
        case XmlLoadResult::Malformed:
            return "not well-formed";
        case XmlLoadResult::Unfaithful:
            return "cannot be written back unchanged";
    }
    return "unknown";
}

const char* Describe(XmlSaveResult result)
{
    switch (result) {
        case XmlSaveResult::Saved:
            return "saved";
        case XmlSaveResult::Unchanged:
            return "unchanged";
        case XmlSaveResult::NotLoaded:
            return "file did not load";
        case XmlSaveResult::NoLocation:
            return "no file location";
        case XmlSaveResult::ReadOnly:
            return "read-only file";
        case XmlSaveResult::Mismatch:
            return "written form reads back differently";
        case XmlSaveResult::WriteFailed:
            return "file cannot be written";
    }
    return "unknown";
}

}  // namespace k7v::settings
