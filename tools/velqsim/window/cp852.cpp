/*
 * Turns code page 852 bytes into text through a 256-entry table, so each byte gives exactly one
 * character and positions in the text match positions in the input. The table is filled on the
 * first call and only read afterwards.
 */
#include "cp852.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace velqsim {

namespace {

constexpr char16_t kControl = u'\u00B7';

// The table comes from the C library's converter (glibc's IBM852 module), built once.
std::array<char16_t, 256> MakeTable()
{
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 128; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<char16_t>(b);
    for (int b = 0; b < 0x20; ++b)
        table[static_cast<std::size_t>(b)] = kControl;
    table[0x7F] = kControl;
    // UTF-16LE is named with its byte order because plain UTF-16 would put a byte order mark
    // before the character. If the converter cannot be opened, the upper half of the table becomes
    // question marks.
    iconv_t cd = iconv_open("UTF-16LE", "CP852");
    for (int b = 128; b < 256; ++b) {
        char16_t unit = u'?';
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char in = static_cast<char>(b);
            char out[4];
            char *inp = &in;
            char *outp = out;
            std::size_t inleft = 1;
            std::size_t outleft = sizeof out;
            // Two of the four bytes left means exactly one UTF-16 unit was written: 0x82 gives E9
            // 00, joined to U+00E9.
            if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) && outleft == 2) {
                unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                             (static_cast<unsigned char>(out[1]) << 8));
            }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        table[static_cast<std::size_t>(b)] = unit;
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return table;
}

} // namespace

QString DecodeCp852(std::string_view bytes)
{
    static const std::array<char16_t, 256> table = MakeTable();
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    // The cast matters where char is signed: 0x82 would otherwise index the table at -126.
    for (char c : bytes)
        text.append(QChar(table[static_cast<unsigned char>(c)]));
    return text;
}

} // namespace velqsim
