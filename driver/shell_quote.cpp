#include "driver/shell_quote.h"

#include <cstddef>
#include <cstdio>

namespace {

// What a piece of the text is to the quoting: a byte, or a whole UTF-8
// sequence of a printable character.
enum class piece {
    plain,    // needs no quotes
    special,  // printable, but means something to a shell
    quote,    // the single quote
    control,  // a control byte, or a byte that is no valid UTF-8 of a printable character
};

// The length of the valid UTF-8 sequence of a printable character (from
// U+00A0; no C1 controls, surrogates or overlong forms) at text[i], or 0.
std::size_t printable_sequence(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t code;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3f);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code < 0xa0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return 0;
    return length;
}

piece kind_of(const std::string& text, std::size_t i, std::size_t& length)
{
    const auto c = static_cast<unsigned char>(text[i]);
    length = 1;
    if (c >= 0x80) {
        length = printable_sequence(text, i);
        if (length)
            return piece::plain;
        length = 1;
        return piece::control;
    }
    if (c < 0x20 || c == 0x7f)
        return piece::control;
    if (c == '\'')
        return piece::quote;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return piece::plain;
    switch (c) {
    case '%': case '+': case ',': case '-': case '.': case '/': case ':': case '@': case '_':
    case ']': case '}':
        return piece::plain;
    case '#': case '~':  // only a word's first character starts a comment or a home folder
        return i == 0 ? piece::special : piece::plain;
    default:
        return piece::special;
    }
}

// The escape of one control byte inside $'...'.
std::string escaped(unsigned char c)
{
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "\\%03o", c);
        return text;
    }
    }
}

}  // namespace

std::string shell_quoted(const std::string& text, bool always)
{
    bool plain = !text.empty(), has_quote = false, has_control = false, double_special = false;
    for (std::size_t i = 0, length; i < text.size(); i += length) {
        const piece p = kind_of(text, i, length);
        plain = plain && p == piece::plain;
        has_quote = has_quote || p == piece::quote;
        has_control = has_control || p == piece::control;
        const char c = text[i];
        double_special = double_special || c == '"' || c == '$' || c == '`' || c == '\\' || c == '!';
    }
    if (plain && !always)
        return text;
    if (!has_control && has_quote && !double_special)
        return '"' + text + '"';

    // Single-quoted stretches, \' for a single quote, $'...' for control
    // bytes: 'a b', 'it'\''s "x"', 'a'$'\n''b'.
    enum { outside, in_single, in_dollar } state = outside;
    std::string out;
    const auto enter = [&](decltype(state) wanted) {
        if (state == wanted)
            return;
        if (state != outside)
            out += '\'';
        if (wanted == in_single)
            out += '\'';
        else if (wanted == in_dollar)
            out += "$'";
        state = wanted;
    };
    for (std::size_t i = 0, length; i < text.size(); i += length) {
        const piece p = kind_of(text, i, length);
        if (p == piece::control) {
            enter(in_dollar);
            out += escaped(static_cast<unsigned char>(text[i]));
        } else if (p == piece::quote) {
            enter(outside);
            out += "\\'";
        } else {
            enter(in_single);
            out.append(text, i, length);
        }
    }
    if (text.empty())
        out = "''";
    enter(outside);
    return out;
}
