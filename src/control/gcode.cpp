/*
 * Builds command lines in the fixed buffer. Format empties the line, then copies the format one
 * character at a time. At each recognised conversion it takes the next argument only if that
 * argument is of the matching kind, and passes it to an Append helper. Each helper stops at
 * kCapacity and always rewrites the terminator.
 */
#include "control/gcode.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace k7v::control {

void CommandLine::Append(const char* text)
{
    if (!text) return;
    for (; *text; ++text) AppendChar(*text);
}

void CommandLine::AppendChar(char c)
{
    // A character past kCapacity is dropped, but the terminator is still written: text_ has
    // kCapacity + 1 chars, so index kCapacity is in range.
    if (length_ < kCapacity) text_[length_++] = c;
    text_[length_] = '\0';
}

void CommandLine::AppendInt(int value)
{
    const auto result = std::to_chars(text_ + length_, text_ + kCapacity, value);
    // When the number does not fit, length_ stays unchanged, and the terminator below hides
    // whatever to_chars left behind.
    if (result.ec == std::errc()) length_ = static_cast<std::size_t>(result.ptr - text_);
    text_[length_] = '\0';
}

void CommandLine::AppendFixed4(double value)
{
    if (!std::isfinite(value)) valid_ = false;
    const auto result = std::to_chars(text_ + length_, text_ + kCapacity, value, std::chars_format::fixed, 4);
    if (result.ec == std::errc()) length_ = static_cast<std::size_t>(result.ptr - text_);
    text_[length_] = '\0';
}

const char* CommandLine::Format(const char* format, std::initializer_list<LineArg> args)
{
    length_ = 0;
    valid_ = true;
    text_[0] = '\0';
    const LineArg* arg = args.begin();
    const LineArg* const end = args.end();
    auto next = [&](LineArg::Kind kind) -> const LineArg* {
        if (arg == end) return nullptr;
        // The argument is used up even on a kind mismatch, so it is skipped rather than kept for
        // the next conversion.
        const LineArg* taken = arg++;
        return taken->Holds(kind) ? taken : nullptr;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            AppendChar(*p);
        } else if (p[1] == 'd') {
            if (const LineArg* a = next(LineArg::Kind::Int)) AppendInt(a->AsInt());
            p += 1;
        } else if (p[1] == 's') {
            if (const LineArg* a = next(LineArg::Kind::Text)) Append(a->AsText());
            p += 1;
        } else if (std::strncmp(p, "%.4f", 4) == 0) {
            if (const LineArg* a = next(LineArg::Kind::Fixed4)) AppendFixed4(a->AsDouble());
            // Together with the loop's ++p, this steps past all four characters of "%.4f".
            p += 3;
        } else {
            AppendChar(*p);
        }
    }
    return text_;
}

}  // namespace k7v::control
