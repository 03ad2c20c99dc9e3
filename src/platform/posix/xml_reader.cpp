#include "platform/posix/xml_reader.h"

#include <expat.h>

#include <climits>
#include <string>
#include <vector>

namespace k7v::platform {

namespace {

using settings::XmlLoadResult;

class Builder {
public:
    Builder(std::string_view bytes, pugi::xml_document& doc, XmlFileLayout& layout)
        : bytes_(bytes), doc_(doc), layout_(layout), parser_(XML_ParserCreate(nullptr))
    {
    }
    ~Builder()
    {
        if (parser_) XML_ParserFree(parser_);
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    XmlLoadResult Run();

private:
    static Builder& Self(void* data) { return *static_cast<Builder*>(data); }

    // Stops the parse: the document is well-formed as far as read, but cannot be kept.
    void Refuse()
    {
        unfaithful_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }
    std::size_t Index() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)); }
    std::size_t Count() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser_)); }

    // Text comes in pieces; it becomes one node when the next piece of markup arrives.
    void Flush()
    {
        if (!open_.empty() && !text_.empty()) {
            open_.back().append_child(pugi::node_pcdata).set_value(text_.c_str());
        }
        text_.clear();
    }

    void StartElement(const char* name, const char** attributes);
    void EndElement();
    void Characters(std::string_view text);

    std::string_view bytes_;
    pugi::xml_document& doc_;
    XmlFileLayout& layout_;
    XML_Parser parser_;
    std::vector<pugi::xml_node> open_;  // the elements open at this point, the root first
    std::string text_;
    pugi::xml_node cdata_;  // the CDATA section being read, if any
    std::string declared_;
    bool hasDeclared_ = false;
    bool encodingKnown_ = false;
    bool unfaithful_ = false;
    std::size_t childBegin_ = 0;
};

// Encodings expat does not know by name but that are single bytes per character.
int EightBitEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    XmlEncoding encoding;
    if (!FindEncoding({}, name, encoding) || (encoding != XmlEncoding::Latin1 && encoding != XmlEncoding::Cp1252)) {
        return XML_STATUS_ERROR;
    }
    for (int byte = 0; byte < 256; ++byte) {
        info->map[byte] = encoding == XmlEncoding::Cp1252 ? Cp1252ToUnicode(static_cast<unsigned char>(byte)) : byte;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

void Builder::StartElement(const char* name, const char** attributes)
{
    if (unfaithful_) return;
    Flush();
    if (open_.empty()) {
        // The declaration, if any, has been read by now: the encoding is settled.
        if (!FindEncoding(bytes_, hasDeclared_ ? declared_.c_str() : nullptr, layout_.encoding)) return Refuse();
        encodingKnown_ = true;
        layout_.root.begin = Index();
        layout_.rootContentBegin = Index() + Count();
    } else if (open_.size() == 1) {
        childBegin_ = Index();
    }
    pugi::xml_node parent = open_.empty() ? static_cast<pugi::xml_node>(doc_) : open_.back();
    pugi::xml_node element = parent.append_child(name);
    // Attributes a DTD adds by default are not part of what the file says.
    int specified = XML_GetSpecifiedAttributeCount(parser_);
    for (int i = 0; i + 1 < specified && attributes[i]; i += 2) {
        if (!Holds(layout_.encoding, attributes[i + 1])) return Refuse();
        element.append_attribute(attributes[i]).set_value(attributes[i + 1]);
    }
    open_.push_back(element);
}

void Builder::EndElement()
{
    // A stop takes effect after the current piece of markup: an empty-element tag refused at its
    // start still reports its end.
    if (unfaithful_ || open_.empty()) return;
    Flush();
    if (open_.size() == 2) {
        layout_.children[open_.back().internal_object()] = {childBegin_, Index() + Count()};
    } else if (open_.size() == 1) {
        layout_.rootContentEnd = Index();
        layout_.root.end = Index() + Count();
        // An empty-element tag ends with its start: no bytes of its own.
        layout_.rootEmptyTag = Count() == 0;
    }
    open_.pop_back();
}

void Builder::Characters(std::string_view text)
{
    if (unfaithful_ || open_.empty()) return;  // white space outside the root stays in the file's bytes
    if (!Holds(layout_.encoding, text)) return Refuse();
    if (cdata_) {
        cdata_.set_value((std::string(cdata_.value()) + std::string(text)).c_str());
    } else {
        text_.append(text);
    }
}

XmlLoadResult Builder::Run()
{
    if (!parser_) return XmlLoadResult::Unreadable;
    XML_SetUserData(parser_, this);
    XML_SetUnknownEncodingHandler(parser_, EightBitEncoding, nullptr);
    XML_SetXmlDeclHandler(parser_, [](void* data, const XML_Char*, const XML_Char* encoding, int) {
        Self(data).hasDeclared_ = encoding != nullptr;
        if (encoding) Self(data).declared_ = encoding;
    });
    XML_SetElementHandler(
        parser_, [](void* data, const XML_Char* name, const XML_Char** atts) { Self(data).StartElement(name, atts); },
        [](void* data, const XML_Char*) { Self(data).EndElement(); });
    XML_SetCharacterDataHandler(parser_, [](void* data, const XML_Char* text, int length) {
        Self(data).Characters(std::string_view(text, static_cast<std::size_t>(length)));
    });
    XML_SetCdataSectionHandler(
        parser_,
        [](void* data) {
            Builder& self = Self(data);
            self.Flush();
            if (!self.open_.empty()) self.cdata_ = self.open_.back().append_child(pugi::node_cdata);
        },
        [](void* data) { Self(data).cdata_ = pugi::xml_node(); });
    XML_SetCommentHandler(parser_, [](void* data, const XML_Char* text) {
        Builder& self = Self(data);
        self.Flush();
        if (!self.open_.empty()) self.open_.back().append_child(pugi::node_comment).set_value(text);
    });
    XML_SetProcessingInstructionHandler(parser_, [](void* data, const XML_Char* target, const XML_Char* text) {
        Builder& self = Self(data);
        self.Flush();
        if (self.open_.empty()) return;
        pugi::xml_node pi = self.open_.back().append_child(pugi::node_pi);
        pi.set_name(target);
        pi.set_value(text);
    });
    // An entity's replacement text would be written back in place of the reference, and an entity
    // the parser cannot see has no value at all: either changes the host's document.
    XML_SetEntityDeclHandler(parser_, [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                         const XML_Char*, const XML_Char*, const XML_Char*) { Self(data).Refuse(); });
    XML_SetSkippedEntityHandler(parser_, [](void* data, const XML_Char*, int) { Self(data).Refuse(); });

    if (bytes_.size() > static_cast<std::size_t>(INT_MAX)) return XmlLoadResult::Unreadable;
    XML_Status status = XML_Parse(parser_, bytes_.data(), static_cast<int>(bytes_.size()), XML_TRUE);
    if (unfaithful_) return XmlLoadResult::Unfaithful;
    if (status != XML_STATUS_OK) {
        return XML_GetErrorCode(parser_) == XML_ERROR_UNKNOWN_ENCODING ? XmlLoadResult::Unfaithful
                                                                       : XmlLoadResult::Malformed;
    }
    if (!encodingKnown_) return XmlLoadResult::Malformed;
    XmlEncoder lineEnd(layout_.encoding, false);
    lineEnd.Markup("\r\n");
    layout_.crlf = bytes_.find(lineEnd.Bytes()) != std::string_view::npos;
    return XmlLoadResult::Loaded;
}

}  // namespace

XmlLoadResult ReadXml(std::string_view bytes, pugi::xml_document& doc, XmlFileLayout& layout)
{
    doc.reset();
    layout = XmlFileLayout();
    XmlLoadResult result = Builder(bytes, doc, layout).Run();
    if (result != XmlLoadResult::Loaded) {
        doc.reset();
        layout = XmlFileLayout();
    }
    return result;
}

}  // namespace k7v::platform
