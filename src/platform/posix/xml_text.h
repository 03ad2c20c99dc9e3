// The character encodings a profile file may use, and the writing of XML text in them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k7v::platform {

enum class XmlEncoding { Utf8, Utf16Le, Utf16Be, Latin1, Ascii, Cp1252 };

// The encoding of a file from its first bytes and the encoding its declaration names (null when
// it names none). False for an encoding this back-end cannot write back.
bool FindEncoding(std::string_view bytes, const char* declared, XmlEncoding& encoding);

// The Unicode character of each byte of windows-1252; -1 where the code page has none.
int Cp1252ToUnicode(unsigned char byte);

// Whether every character of the UTF-8 text can be written as itself in `encoding`.
bool Holds(XmlEncoding encoding, std::string_view utf8);

// Builds the bytes of a file in one encoding from UTF-8 pieces. Every character must be one the
// encoding holds, or the output is marked failed.
class XmlEncoder {
public:
    XmlEncoder(XmlEncoding encoding, bool crlf) : encoding_(encoding), crlf_(crlf) {}

    // Names, punctuation and the content of comments, processing instructions and CDATA sections.
    void Markup(std::string_view utf8);
    // Character data, escaped; line ends follow the file's own.
    void Text(std::string_view utf8);
    // An attribute value between double quotes, escaped so that a reader keeps its white space.
    void Attribute(std::string_view utf8);

    bool Ok() const { return ok_; }
    const std::string& Bytes() const { return bytes_; }

private:
    enum class Mode { Markup, Text, Attribute };
    void Write(std::string_view utf8, Mode mode);
    void Put(std::uint32_t c);
    void Reference(std::uint32_t c);

    XmlEncoding encoding_;
    bool crlf_;
    bool ok_ = true;
    std::string bytes_;
};

}  // namespace k7v::platform
