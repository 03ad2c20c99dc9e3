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
    loadResult_ = document_->Load(location_);
    if (loadResult_ != XmlLoadResult::Loaded && loadResult_ != XmlLoadResult::Missing) {
        diag::Log("profile %s cannot be loaded (%s); settings take their defaults and the file is left as it was",
                  location_.c_str(), Reason(Describe(loadResult_), *document_).c_str());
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
    if (loadResult_ != XmlLoadResult::Loaded && loadResult_ != XmlLoadResult::Missing) {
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
    XmlNode sectionNode = document_->SelectSingleNode(root, section);
    if (!sectionNode) return nullptr;
    return document_->SelectSingleNode(sectionNode, key);
}

XmlNode XmlProfile::FindOrCreateKey(const std::string& section, const std::string& key)
{
    XmlNode root = Root();
    if (!root) return nullptr;
    XmlNode sectionNode = document_->SelectSingleNode(root, section);
    if (!sectionNode) {
        sectionNode = document_->AppendChild(root, document_->CreateElement(section));
        if (!sectionNode) return nullptr;
        return document_->AppendChild(sectionNode, document_->CreateElement(key));
    }
    XmlNode keyNode = document_->SelectSingleNode(sectionNode, key);
    if (!keyNode) keyNode = document_->AppendChild(sectionNode, document_->CreateElement(key));
    return keyNode;
}

bool XmlProfile::ReadKeyText(const std::string& section, const std::string& key, std::string& text)
{
    XmlNode keyNode = FindKey(section, key);
    if (!keyNode) return false;
    text = document_->Text(keyNode);
    // White space alone holds no number: it counts as empty rather than as 0, which for some keys
    // is the most extreme setting.
    bool blank = std::all_of(text.begin(), text.end(), IsAsciiSpace);
    if (blank || document_->SameText(text, "")) {
        // The section stays, even when this leaves it empty.
        if (XmlNode parent = document_->ParentNode(keyNode)) document_->RemoveChild(parent, keyNode);
        return false;
    }
    return true;
}

bool XmlProfile::WriteKeyText(const std::string& section, const std::string& key, const std::string& text)
{
    if (XmlNode keyNode = FindOrCreateKey(section, key)) document_->SetText(keyNode, text);
    return true;
}

std::int32_t XmlProfile::ReadInt(const std::string& section, const std::string& key, std::int32_t fallback)
{
    std::string text;
    if (!ReadKeyText(section, key, text)) return fallback;
    // Leading white space, one optional sign, decimal digits up to the first other character; no
    // digits give 0, values beyond 32 bits saturate.
    return ScanLeadingInteger(text).value;
}

bool XmlProfile::WriteInt(const std::string& section, const std::string& key, std::int32_t value)
{
    return WriteKeyText(section, key, std::to_string(value));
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
