/*
 * Converts between the UTF-8 text that pugixml holds and the bytes of a profile file in that
 * file's own encoding. FindEncoding settles the encoding from the file's first bytes and its
 * declared name. Holds tells whether a text fits that encoding. XmlEncoder turns markup, text and
 * attribute values into file bytes: its Markup, Text and Attribute calls all go through Write,
 * which decodes each character with NextChar, escapes it as the mode needs and hands it to Put.
 * The first character that cannot be written clears ok_, and after that every later write is
 * skipped.
 */
#include "platform/posix/xml_text.h"

#include <cctype>

namespace k7v::platform {

namespace {

// windows-1252 differs from ISO-8859-1 only in 0x80 to 0x9F.
constexpr int kCp1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,
};

// Compares ASCII letters without regard to case and needs both names to end together, so "utf-8"
// matches "UTF-8" but "UTF-8x" does not.
bool SameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// The next character of a UTF-8 text; false at its end or on a byte sequence that is not UTF-8.
bool NextChar(std::string_view text, std::size_t& i, std::uint32_t& c, bool& valid)
{
    // On invalid input, i stays where it was and true is returned, so a caller must stop on !valid
    // or it would read the same byte forever.
    valid = true;
    if (i >= text.size()) return false;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // The lead byte gives the count of continuation bytes: 0xC3 gives 1, while a stray
    // continuation byte such as 0x80, or any byte from 0xF8 up, gives -1.
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    // A sequence cut short by the end of the text counts as invalid, not as the end of the text.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        valid = false;
        return true;
    }
    c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            valid = false;
            return true;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, values past 0x10FFFF and surrogates: C0 80 decodes to 0, which is
    // below 0x80 for a two-byte form, so it is invalid.
    static constexpr std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) valid = false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

int UnicodeToCp1252(std::uint32_t c)
{
    // ASCII and 0xA0 to 0xFF keep their values; only code points listed in the table map into 0x80
    // to 0x9F.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int k = 0; k < 32; ++k) {
        if (kCp1252High[k] == static_cast<int>(c)) return 0x80 + k;
    }
    return -1;
}

bool Representable(XmlEncoding encoding, std::uint32_t c)
{
    switch (encoding) {
        case XmlEncoding::Latin1:
            return c <= 0xFF;
        case XmlEncoding::Ascii:
            return c <= 0x7F;
        case XmlEncoding::Cp1252:
            return UnicodeToCp1252(c) >= 0;
        default:
            // Every other encoding, UTF-8 and both UTF-16 forms among them, holds any code point
            // NextChar accepts.
            return true;
    }
}

}  // namespace

int Cp1252ToUnicode(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : byte;
}

bool FindEncoding(std::string_view bytes, const char* declared, XmlEncoding& encoding)
{
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    // Without a byte-order mark, a 0 among the first two bytes is taken as UTF-16, as the parser
    // takes it: the file is then written back in the encoding it was read in.
    const bool zeroFirst = bytes.size() >= 2 && bytes[0] == '\0';
    const bool zeroSecond = bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0';
    // A byte-order mark or the zero pattern wins over the declared name: "<\0?\0" is read as
    // UTF-16LE whatever the declaration says.
    if (starts("\xFF\xFE") || zeroSecond) {
        encoding = XmlEncoding::Utf16Le;
    } else if (starts("\xFE\xFF") || zeroFirst) {
        encoding = XmlEncoding::Utf16Be;
    } else if (starts("\xEF\xBB\xBF") || !declared || SameName(declared, "UTF-8")) {
        encoding = XmlEncoding::Utf8;
    } else if (SameName(declared, "ISO-8859-1") || SameName(declared, "latin1")) {
        encoding = XmlEncoding::Latin1;
    } else if (SameName(declared, "US-ASCII")) {
        encoding = XmlEncoding::Ascii;
    } else if (SameName(declared, "windows-1252") || SameName(declared, "cp1252")) {
        encoding = XmlEncoding::Cp1252;
    } else {
        return false;
    }
    return true;
}

// Empty text fits any encoding, and any malformed UTF-8 makes the answer false.
bool Holds(XmlEncoding encoding, std::string_view utf8)
{
    std::size_t i = 0;
    std::uint32_t c = 0;
    bool valid = true;
    while (NextChar(utf8, i, c, valid)) {
        if (!valid || !Representable(encoding, c)) return false;
    }
    return true;
}

void XmlEncoder::Markup(std::string_view utf8)
{
    Write(utf8, Mode::Markup);
}

void XmlEncoder::Text(std::string_view utf8)
{
    Write(utf8, Mode::Text);
}

void XmlEncoder::Attribute(std::string_view utf8)
{
    Write(utf8, Mode::Attribute);
}

void XmlEncoder::Write(std::string_view utf8, Mode mode)
{
    std::size_t i = 0;
    std::uint32_t c = 0;
    bool valid = true;
    // Once ok_ is false, the rest of this text and every later call write nothing.
    while (ok_ && NextChar(utf8, i, c, valid)) {
        if (!valid) {
            ok_ = false;
            break;
        }
        // In markup and text, a line feed follows the file's line ends and becomes CR LF when
        // crlf_ is set; in an attribute it falls to the next branch and becomes &#10;. Text "a<b"
        // becomes "a&lt;b", and a CR in text becomes &#13;.
        if (c == '\n' && mode != Mode::Attribute) {
            if (crlf_) Put('\r');
            Put('\n');
        } else if (mode != Mode::Markup && (c == '&' || c == '<' || c == '>' || c == '\r' ||
                                            (mode == Mode::Attribute && (c == '"' || c == '\t' || c == '\n')))) {
            // A raw CR would be read back as a line end, and raw white space in an attribute as a
            // space: both keep their value only as references.
            Reference(c);
        } else if (Representable(encoding_, c)) {
            Put(c);
        } else {
            // A reference would hold it, but a file holding such references is one this
            // back-end refuses to load: it is not written either.
            ok_ = false;
        }
    }
}

void XmlEncoder::Reference(std::uint32_t c)
{
    // Numeric references are decimal and pass through Put, so in UTF-16 each of their characters
    // takes two bytes.
    const char* named = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : nullptr;
    std::string text = named ? named : "&#" + std::to_string(c) + ";";
    for (char ch : text) Put(static_cast<unsigned char>(ch));
}

void XmlEncoder::Put(std::uint32_t c)
{
    switch (encoding_) {
        case XmlEncoding::Utf8:
            // Example: 0xE9 becomes the bytes C3 A9.
            if (c < 0x80) {
                bytes_ += static_cast<char>(c);
            } else if (c < 0x800) {
                bytes_ += static_cast<char>(0xC0 | (c >> 6));
                bytes_ += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                bytes_ += static_cast<char>(0xE0 | (c >> 12));
                bytes_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes_ += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                bytes_ += static_cast<char>(0xF0 | (c >> 18));
                bytes_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                bytes_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes_ += static_cast<char>(0x80 | (c & 0x3F));
            }
            break;
        case XmlEncoding::Utf16Le:
        case XmlEncoding::Utf16Be: {
            auto unit = [&](std::uint32_t u) {
                char low = static_cast<char>(u & 0xFF);
                char high = static_cast<char>(u >> 8);
                bytes_ += encoding_ == XmlEncoding::Utf16Le ? low : high;
                bytes_ += encoding_ == XmlEncoding::Utf16Le ? high : low;
            };
            // Above 0xFFFF a surrogate pair is written: 0x1F600 less 0x10000 is 0xF600, which
            // gives the units 0xD83D and 0xDE00.
            if (c < 0x10000) {
                unit(c);
            } else {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            break;
        }
        case XmlEncoding::Cp1252:
            // Characters that reach here from Write have either passed Representable or are ASCII,
            // so UnicodeToCp1252 finds a byte for each.
            bytes_ += static_cast<char>(UnicodeToCp1252(c));
            break;
        default:
            // Latin-1 and ASCII write the code point as a single byte, relying on Write having
            // checked that it fits.
            bytes_ += static_cast<char>(c);
            break;
    }
}

}  // namespace k7v::platform
