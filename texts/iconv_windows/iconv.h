// MinGW-w64 has no iconv: the part of its interface that the text routines use, for
// UTF-8, UTF-16LE, UTF-32LE and the single-byte code pages CP852 and CP1250, on the
// code-page tables of Windows.  As in glibc, a character that the target lacks is an
// error (EILSEQ), not a best-fit replacement.
#pragma once

#include <cstddef>

// iconv's own names, which the callers use as on Linux.
// NOLINTBEGIN(readability-identifier-naming)
using iconv_t = void *;

iconv_t iconv_open(const char *toCode, const char *fromCode);
std::size_t iconv(iconv_t cd, char **in, std::size_t *inLeft, char **out, std::size_t *outLeft);
int iconv_close(iconv_t cd);
// NOLINTEND(readability-identifier-naming)
