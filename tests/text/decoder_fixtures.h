// Checks shared by the decoder tests: bytes written as hex, decoding into a
// guarded buffer, and a byte-by-byte reference for UTF-8 and Windows-1252
// that every form of the well-formed prefix is checked against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text/CodePages.h"

namespace decoders {

using Bytes = std::vector<std::uint8_t>;
using Decoder = std::size_t (*)(const std::uint8_t*, std::size_t, char16_t*) noexcept;

inline Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

inline void CheckPrefixForms(const Bytes& bytes);

// Runs a decoder on an exactly sized copy of the input (so that the sanitizer
// sees any read past the end) into a buffer of one unit a byte plus a guard,
// and checks that nothing beyond the reported count was written.
inline std::u16string Decode(Decoder decoder, const Bytes& bytes) {
    constexpr char16_t kGuard = 0xBEEF;
    const Bytes input(bytes);
    std::vector<char16_t> out(bytes.size() + 4, kGuard);
    const std::size_t n = decoder(input.data(), input.size(), out.data());
    EXPECT_LE(n, bytes.size());
    for (std::size_t k = n; k < out.size(); ++k) EXPECT_EQ(out[k], kGuard) << "written past the count at " << k;
    return std::u16string(out.data(), n);
}

// Also checks the way straight to UTF-8 against decoding and encoding again,
// and every form of the well-formed prefix it is made of.
inline std::u16string Utf8Or1252(const Bytes& bytes) {
    CheckPrefixForms(bytes);
    const std::u16string units = Decode(codepages::DecodeUtf8Or1252, bytes);
    Bytes expected(codepages::Utf8ByteCount(units));
    codepages::EncodeUtf8(units, expected.data());
    const Bytes input(bytes);
    Bytes direct(bytes.size() * 3 + 1, 0xEE);
    direct.resize(codepages::Utf8Or1252ToUtf8(input.data(), input.size(), direct.data()));
    EXPECT_EQ(direct, expected) << "straight to UTF-8";
    return units;
}

// 80..9F in Windows-1252, the undefined five as the C1 control of that value.
inline constexpr char16_t kCp1252From80[] = u"€\x81‚ƒ„…†‡ˆ‰Š‹Œ\x8DŽ\x8F\x90‘’“”•–—˜™š›œ\x9DžŸ";
static_assert(sizeof kCp1252From80 / sizeof(char16_t) == 33);

inline void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// Byte by byte: take the length the lead byte announces, decode, and keep the
// result only if it is a scalar value in its shortest form. The length of the
// sequence at i, or 0 where none is well-formed.
inline std::size_t ReferenceSequence(const Bytes& b, std::size_t i, std::uint32_t& cp) {
    static constexpr int kMaskFor[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr std::uint32_t kMinFor[] = {0, 0, 0x80, 0x800, 0x10000};
    const std::uint8_t c = b[i];
    const std::size_t len = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
    if (len == 0 || i + len > b.size()) return 0;
    cp = c & kMaskFor[len];
    for (std::size_t k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    return cp >= kMinFor[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) ? len : 0;
}

inline std::u16string Reference(const Bytes& b) {
    std::u16string out;
    std::size_t i = 0;
    while (i < b.size()) {
        std::uint32_t cp;
        if (const std::size_t len = ReferenceSequence(b, i, cp)) {
            AppendCodePoint(out, cp);
            i += len;
            continue;
        }
        const std::uint8_t c = b[i];
        out += (c >= 0x80 && c < 0xA0) ? kCp1252From80[c - 0x80] : char16_t{c};
        ++i;
    }
    return out;
}

// Where the well-formed run from i ends.
inline std::size_t ReferencePrefixEnd(const Bytes& b, std::size_t i) {
    std::uint32_t cp;
    while (i < b.size()) {
        const std::size_t len = ReferenceSequence(b, i, cp);
        if (len == 0) break;
        i += len;
    }
    return i;
}

inline const std::vector<codepages::forms::Utf8PrefixForm>& PrefixForms() {
    static const std::vector<codepages::forms::Utf8PrefixForm> forms = codepages::forms::Utf8WellFormedPrefixForms();
    return forms;
}

// Every form of the well-formed prefix, on an exactly sized copy, from the
// start and from past each bad byte, as the way straight to UTF-8 asks.
inline void CheckPrefixForms(const Bytes& bytes) {
    const Bytes input(bytes);
    for (std::size_t i = 0; i <= input.size();) {
        const std::size_t end = ReferencePrefixEnd(input, i);
        for (const auto& form : PrefixForms()) {
            const std::size_t got = form.prefix(input.data() + i, input.size() - i);
            if (got != end - i) {
                ADD_FAILURE() << form.name << " from " << i << " of " << input.size() << ": " << got << " instead of "
                              << end - i;
                return;
            }
        }
        i = end + 1;
    }
}

inline Bytes Utf8(std::uint32_t cp) {
    if (cp < 0x80) return {static_cast<std::uint8_t>(cp)};
    if (cp < 0x800) return {static_cast<std::uint8_t>(0xC0 | (cp >> 6)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {static_cast<std::uint8_t>(0xE0 | (cp >> 12)), static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
    return {static_cast<std::uint8_t>(0xF0 | (cp >> 18)), static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
}

inline std::string Show(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

}  // namespace decoders
