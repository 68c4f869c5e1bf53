// The code-page services: plain functions over bytes and code units, which
// allocate nothing (but the list of forms for tests) and keep no state (but
// the processor's features, learnt once). The caller sizes the output. One
// source file for each encoding, named above its functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace codepages {

// --- UTF-16 (Utf16.cpp) ---

// Two bytes a code unit, low byte first; an odd last byte is ignored.
// Writes count / 2 units.
std::size_t DecodeUtf16Le(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept;
// Two bytes a code unit, high byte first; an odd last byte is ignored.
std::size_t DecodeUtf16Be(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept;

// Each unit as its two bytes, lone surrogates too: writes 2 bytes a unit.
std::size_t EncodeUtf16Le(std::u16string_view chars, std::uint8_t* out) noexcept;
std::size_t EncodeUtf16Be(std::u16string_view chars, std::uint8_t* out) noexcept;

// Whole units, less a high surrogate at the end, whose pair may follow.
// Decoding a text piece by piece, each piece cut there, gives on the way to
// UTF-8 what decoding it whole gives.
std::size_t Utf16LeCompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept;
std::size_t Utf16BeCompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept;

// --- UTF-8, else Windows-1252 (Windows1252.cpp) ---

// UTF-8 wherever the bytes are well-formed (no overlong forms, no surrogates,
// nothing above U+10FFFF); every other byte becomes its Windows-1252
// character, the five bytes 1252 leaves undefined becoming U+0081 and so on.
// Accepts every byte sequence and never writes more units than bytes read.
std::size_t DecodeUtf8Or1252(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept;

// The same text as DecodeUtf8Or1252 gives, as UTF-8: well-formed sequences
// copied, every other byte as its Windows-1252 character. out must have room
// for 3 bytes a byte, which is also the most it is given.
std::size_t Utf8Or1252ToUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept;

// The length of the longest prefix of bytes whose decoding by
// DecodeUtf8Or1252 cannot change with what follows them: all of them but a
// sequence cut short at the end. Decoding a text piece by piece, each piece
// cut there, gives what decoding it whole gives.
std::size_t Utf8Or1252CompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept;

// --- UTF-8, else another single-byte code page (SingleByte.cpp) ---

// The same as DecodeUtf8Or1252 for another single-byte code page: every
// byte that is not part of well-formed UTF-8 becomes high[byte - 0x80].
// Utf8Or1252CompleteLength says where it may be cut too.
std::size_t DecodeUtf8OrSingleByte(const std::uint8_t* bytes, std::size_t count, const char16_t* high,
                                   char16_t* out) noexcept;

// --- A double-byte code page (DoubleByte.cpp) ---

// lead[byte] is true for the bytes that begin a pair, trail[byte] for those
// that may end one. A lead byte that no trail byte follows is a character
// of its own, the code page's default one, and the byte after it is read
// on its own: a line break after it stays a line break.

// Windows' lead and trail bytes of 932, 936, 949 and 950, set in the
// arrays of 256 given; false for any other code page.
bool WindowsDoubleBytes(unsigned codePage, bool* lead, bool* trail) noexcept;

// The length of the longest start of bytes made of single bytes and whole
// pairs: where the first lead byte alone stands, or count.
std::size_t DoubleByteLoneLead(const std::uint8_t* bytes, std::size_t count, const bool* lead,
                               const bool* trail) noexcept;

// All the bytes but a lead byte at the end, whose trail byte may follow:
// where the system's decoding of the code page may be cut.
std::size_t DoubleByteCompleteLength(const std::uint8_t* bytes, std::size_t count, const bool* lead,
                                     const bool* trail) noexcept;

// --- US-ASCII (UsAscii.cpp; its writing is the transliteration below) ---

// Bytes below 0x80 as themselves, every other byte as U+FFFD: one unit a byte.
std::size_t DecodeAscii(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept;

// --- The UTF-8 validator (Utf8Validate.cpp) ---

// The length of the longest start of bytes that is well-formed UTF-8; a
// sequence cut short at the end is not.
std::size_t Utf8WellFormedPrefix(const std::uint8_t* bytes, std::size_t count) noexcept;

// Each form of Utf8WellFormedPrefix that this build has and this processor
// can run, for tests to try them all: "portable" always, then "sse2" and
// "avx2" where there. Utf8WellFormedPrefix itself takes the last.
namespace forms {
struct Utf8PrefixForm {
    const char* name;
    std::size_t (*prefix)(const std::uint8_t* bytes, std::size_t count) noexcept;
};
std::vector<Utf8PrefixForm> Utf8WellFormedPrefixForms();
}  // namespace forms

// --- UTF-8 from code units (Utf8.cpp) ---

// An unpaired surrogate gets its own three-byte form.
std::size_t Utf8ByteCount(std::u16string_view chars) noexcept;
std::size_t EncodeUtf8(std::u16string_view chars, std::uint8_t* out) noexcept;

// --- Back from bytes that hold lone surrogates (Wtf8.cpp) ---

// The way back for what EncodeUtf8 wrote, lone surrogates included; not a
// decoder for outside bytes. Writes at most one unit a byte.
std::size_t DecodeWtf8(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept;

// For file names, whose bytes need not be UTF-8: well-formed UTF-8 decoded,
// every other byte b as the lone surrogate U+DC00 + b. Never writes more
// units than bytes read.
std::size_t DecodeUtf8Escaping(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept;
// Its way back: a lone U+DC80..U+DCFF as its one byte, all else as
// EncodeUtf8 writes it. Writes at most Utf8ByteCount(chars) bytes.
std::size_t EncodeUtf8Unescaping(std::u16string_view chars, std::uint8_t* out) noexcept;

// --- Writing US-ASCII (AsciiTransliteration.cpp) ---

// US-ASCII by transliteration, from the UTF-8 that EncodeUtf8 writes (the
// form in which the line lists hold their text): U+0000..U+007F as
// themselves; anything else as its fixed ASCII spelling (é -> e, ß -> ss,
// “ -> ", Россия -> Rossiya, 中国 -> Zhong Guo, フジ -> fuji, 한국 -> hanguk),
// combining marks and invisible format characters dropped, the rest one '?'
// per character (an unpaired surrogate one '?'). Inside a web address
// ("scheme://" up to a blank, a double quote or the line's end) the host
// takes its IDNA form and every other character outside ASCII its
// percent-encoded UTF-8, so that the address still names the same
// resource. AsciiByteCountFromUtf8 gives exactly what EncodeAsciiFromUtf8
// writes, AsciiMaxByteCount the most that so many bytes (or code units)
// can give. EncodeAsciiFromUtf8 needs kAsciiScratch bytes of room beyond
// what it writes, and may change them.
constexpr std::size_t kAsciiScratch = 16;
std::size_t AsciiMaxByteCount(std::size_t count) noexcept;
std::size_t AsciiByteCountFromUtf8(const std::uint8_t* bytes, std::size_t count) noexcept;
std::size_t EncodeAsciiFromUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept;
// EncodeAsciiFromUtf8 reads Han characters as Chinese, except in a line
// that tells it is Japanese (by kana, or the attributes of an #EXTINF
// line): kByLine. The Japanese and Chinese readings are for a text known
// to read all in the one language: they read every Han character so, and
// look at no line for its language. With hls, the text is a line of an
// HTTP Live Streaming playlist: a URI line (neither empty nor a comment or
// tag) and each URI="..." value of an "#EXT-X-" tag that is no web address
// is a reference, relative ones too, that must still resolve: every byte
// of it at 0x80 and above goes as %XX, in upper case (an unpaired
// surrogate as U+FFFD's), the rest as it is.
enum class HanReading { kByLine, kJapanese, kChinese };
template <HanReading reading, bool hls>
std::size_t AsciiByteCountFromUtf8In(const std::uint8_t* bytes, std::size_t count) noexcept;
template <HanReading reading, bool hls>
std::size_t EncodeAsciiFromUtf8In(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept;

}  // namespace codepages
