/*
 * Converts text one character at a time by way of a Unicode code point: Decode takes a character
 * off the input and Encode writes it in the target encoding. iconv_open resolves both names into a
 * Converter on the heap, building byte tables when a code page is named; iconv only reads that
 * object, and iconv_close frees it. Between calls the progress lives in the caller's own pointers
 * and counts, which iconv moves past each character it has finished. Failures are told through
 * errno.
 */
#include "iconv.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

enum class Kind { Utf8, Utf16Le, Utf32Le, SingleByte };

// Lies above U+10FFFF, so it cannot be mistaken for a real code point.
constexpr char32_t kNone = 0xFFFFFFFF;

struct Encoding {
    Kind kind = Kind::Utf8;
    std::array<char32_t, 256> toUnicode{};              // SingleByte: each byte's code point, or kNone
    std::unordered_map<char32_t, unsigned char> toByte; // and back
};

struct Converter {
    Encoding from;
    Encoding to;
};

// Folds only `a` to upper case, so `b` must be given in capitals: "utf-8" matches "UTF-8", but a
// small letter in `b` would never match. The whole name is compared, so a name with a suffix is
// refused.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// The table of a single-byte code page from Windows.  Windows maps the bytes that a
// code page leaves undefined to the C1 controls of the same value; glibc refuses them,
// and so does this.
bool LoadCodePage(UINT codePage, Encoding &encoding)
{
    if (!::IsValidCodePage(codePage))
        return false;
    encoding.kind = Kind::SingleByte;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wide = 0;
        char32_t cp = kNone;
        // Between 0x80 and 0x9F a result equal to the byte itself marks an undefined byte. In code
        // page 1250, 0x80 gives U+20AC and is kept, while 0x81 gives U+0081 and stays kNone. From
        // 0xA0 up equality is legitimate: 0xA0 there is U+00A0.
        if (b < 0x80)
            cp = static_cast<char32_t>(b);
        else if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) == 1 &&
                 !(b < 0xA0 && wide == static_cast<wchar_t>(b)))
            cp = static_cast<char32_t>(wide);
        encoding.toUnicode[static_cast<std::size_t>(b)] = cp;
        // Undefined bytes get no way back. If two bytes shared a code point, the lower byte would
        // stay, since emplace does not overwrite.
        if (cp != kNone)
            encoding.toByte.emplace(cp, static_cast<unsigned char>(b));
    }
    return true;
}

bool Load(std::string_view name, Encoding &encoding)
{
    if (SameName(name, "UTF-8") || SameName(name, "UTF8")) {
        encoding.kind = Kind::Utf8;
        return true;
    }
    if (SameName(name, "UTF-16LE")) {
        encoding.kind = Kind::Utf16Le;
        return true;
    }
    if (SameName(name, "UTF-32LE")) {
        encoding.kind = Kind::Utf32Le;
        return true;
    }
    if (SameName(name, "CP852"))
        return LoadCodePage(852, encoding);
    if (SameName(name, "CP1250"))
        return LoadCodePage(1250, encoding);
    return false;
}

bool Scalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// One character from the input: its code point and length; nullopt with errno EINVAL
// when the input ends inside it, EILSEQ when it is no character.
struct Decoded {
    char32_t cp;
    std::size_t length;
};

// Needs at least one byte at `in`, which the loop in iconv ensures; `left` guards the bytes after
// it.
std::optional<Decoded> Decode(const Encoding &e, const unsigned char *in, std::size_t left)
{
    const auto fail = [](int error) -> std::optional<Decoded> {
        errno = error;
        return std::nullopt;
    };
    switch (e.kind) {
    case Kind::SingleByte:
        if (e.toUnicode[in[0]] == kNone)
            return fail(EILSEQ);
        return Decoded{e.toUnicode[in[0]], 1};
    case Kind::Utf32Le: {
        if (left < 4)
            return fail(EINVAL);
        // The top byte is widened to unsigned before the shift, because 0x80 or more moved up 24
        // places does not fit in an int.
        const char32_t cp = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<char32_t>(in[3]) << 24);
        return Scalar(cp) ? std::optional<Decoded>(Decoded{cp, 4}) : fail(EILSEQ);
    }
    case Kind::Utf16Le: {
        if (left < 2)
            return fail(EINVAL);
        const char32_t first = in[0] | (in[1] << 8);
        if (first < 0xD800 || first > 0xDFFF)
            return Decoded{first, 2};
        // A low surrogate cannot come first; a high one needs two more bytes.
        if (first > 0xDBFF)
            return fail(EILSEQ);
        if (left < 4)
            return fail(EINVAL);
        const char32_t second = in[2] | (in[3] << 8);
        if (second < 0xDC00 || second > 0xDFFF)
            return fail(EILSEQ);
        // The bytes 3D D8 00 DE give D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return Decoded{0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), 4};
    }
    case Kind::Utf8:
        break;
    }
    const unsigned char lead = in[0];
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    // C0 and C1 could begin only overlong forms, and F5 and above only values past U+10FFFF, so
    // none of them is a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return fail(EILSEQ);
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The length is tested byte by byte, so a wrong byte is reported before a missing one: E2
        // 82 at the end of the input is EINVAL, but E2 41 is EILSEQ.
        if (i >= left)
            return fail(EINVAL);
        if ((in[i] & 0xC0) != 0x80)
            return fail(EILSEQ);
        // For C5 82 the lead leaves 5, and (5 << 6) | 2 is 0x142.
        cp = (cp << 6) | (in[i] & 0x3F);
    }
    // Indexed by length: E0 80 80 adds up to 0, below the 0x800 where three-byte forms begin.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || !Scalar(cp))
        return fail(EILSEQ); // an overlong form, a surrogate, or past U+10FFFF
    return Decoded{cp, length};
}

// The bytes of one code point in the target, or 0 when the target lacks it.
std::size_t Encode(const Encoding &e, char32_t cp, std::array<unsigned char, 4> &out)
{
    switch (e.kind) {
    case Kind::SingleByte: {
        const auto found = e.toByte.find(cp);
        if (found == e.toByte.end())
            return 0;
        out[0] = found->second;
        return 1;
    }
    case Kind::Utf32Le:
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned char>(cp >> (8 * i));
        return 4;
    case Kind::Utf16Le:
        if (cp < 0x10000) {
            out[0] = static_cast<unsigned char>(cp);
            out[1] = static_cast<unsigned char>(cp >> 8);
            return 2;
        } else {
            // The reverse of the sum in Decode: 0x1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and lower ten bits 0x200 give DE00.
            const char32_t high = 0xD800 + ((cp - 0x10000) >> 10);
            const char32_t low = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            out = {static_cast<unsigned char>(high), static_cast<unsigned char>(high >> 8),
                   static_cast<unsigned char>(low), static_cast<unsigned char>(low >> 8)};
            return 4;
        }
    case Kind::Utf8:
        break;
    }
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

iconv_t iconv_open(const char *toCode, const char *fromCode)
{
    auto *converter = new (std::nothrow) Converter;
    // Null names are caught before Load would make a string_view of them, and deleting a null
    // converter does nothing.
    if (!converter || !toCode || !fromCode || !Load(fromCode, converter->from) || !Load(toCode, converter->to)) {
        delete converter;
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    return converter;
}

std::size_t iconv(iconv_t cd, char **in, std::size_t *inLeft, char **out, std::size_t *outLeft)
{
    constexpr auto kFailed = static_cast<std::size_t>(-1);
    if (cd == reinterpret_cast<iconv_t>(-1) || !cd) {
        errno = EBADF;
        return kFailed;
    }
    // No shift states in these encodings: a reset has nothing to do.
    if (!in || !*in || !inLeft)
        return 0;
    const auto &converter = *static_cast<const Converter *>(cd);
    // `*in` stands at the first character not yet converted, also after a failure. After E2BIG the
    // caller can give more room and go on with the same pointers; after EINVAL it can add the
    // missing bytes first.
    while (*inLeft > 0) {
        const auto decoded = Decode(converter.from, reinterpret_cast<const unsigned char *>(*in), *inLeft);
        if (!decoded)
            return kFailed;
        std::array<unsigned char, 4> bytes{};
        const std::size_t length = Encode(converter.to, decoded->cp, bytes);
        if (length == 0) {
            errno = EILSEQ;
            return kFailed;
        }
        // Room is checked for the whole character before a byte is stored, so the output never
        // ends in half a character.
        if (!out || !*out || !outLeft || *outLeft < length) {
            errno = E2BIG;
            return kFailed;
        }
        for (std::size_t i = 0; i < length; ++i)
            (*out)[i] = static_cast<char>(bytes[i]);
        *out += length;
        *outLeft -= length;
        *in += decoded->length;
        *inLeft -= decoded->length;
    }
    return 0;
}

int iconv_close(iconv_t cd)
{
    // The failure value of iconv_open is refused like null, as there is no object behind it to
    // delete.
    if (cd == reinterpret_cast<iconv_t>(-1) || !cd) {
        errno = EBADF;
        return -1;
    }
    delete static_cast<Converter *>(cd);
    return 0;
}
