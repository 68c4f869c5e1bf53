#include "rtl/SysUtils.h"

#include <algorithm>
#include <memory>

#include "text/CodePages.h"
#include "text/Codecs.h"
#include "os/AnsiCodePage.h"
#include "os/File.h"

Exception::Exception(String message, int code)
    : message_(std::move(message)), utf8_(Utf8FromString(message_)), code_(code) {}

String ExceptionDisplayText(const String& message) {
    if (!message.empty() && message.back() > u'.') return message + u'.';
    return message;
}

String SysErrorMessage(int errorCode) {
    // The file layer's own conditions have texts of the program's own.
    if (errorCode == os::kFileChanged) return u"The file was changed by another program while it was converted";
    String text = os::ErrorText(errorCode);
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) text.pop_back();
    return text;
}

String TEncoding::GetString(const std::uint8_t* bytes, std::size_t count) const {
    String text(MaxCharCount(count), u'\0');
    text.resize(Decode(bytes, count, text.data()));
    return text;
}

TBytes TEncoding::GetBytes(std::u16string_view chars) const {
    TBytes bytes(ByteCount(chars));
    Encode(chars, bytes.data());
    return bytes;
}

namespace {

TBytes Utf8Of(std::u16string_view chars) {
    TBytes utf8(codepages::Utf8ByteCount(chars));
    codepages::EncodeUtf8(chars, utf8.data());
    return utf8;
}

// The ways straight to and from UTF-8 for a code page, picked once as the
// encoding is made: the code page for unmarked files is the system's.
const codepages::Codec& CodecOf(unsigned codePage) {
    if (codePage == 20127) return codepages::kAsciiCodec;
    if (codePage == 65001) return codepages::kUtf8Or1252Codec;
    if (codePage != 0) throw EEncodingError(u"Invalid code page");
    const os::AnsiCodePage& ansi = os::TheAnsiCodePage();
    if (ansi.doubleByte) {
        static const codepages::Codec pairs = codepages::DoubleByteCodec(ansi.lead, ansi.trail);
        return pairs;
    }
    return ansi.number == 1252 ? codepages::kUtf8Or1252Codec : codepages::kUtf8OrSingleByteCodec;
}

}  // namespace

TEncoding* TEncoding::Unicode() {
    static TUnicodeEncoding encoding;
    return &encoding;
}

TEncoding* TEncoding::BigEndianUnicode() {
    static TBigEndianUnicodeEncoding encoding;
    return &encoding;
}

TEncoding* TEncoding::UTF8() {
    static TUTF8Encoding encoding;
    return &encoding;
}

TEncoding* TEncoding::Default() {
    static TMBCSEncoding encoding(0);
    return &encoding;
}

TEncoding* TEncoding::ASCII() {
    static TMBCSEncoding encoding(20127);
    return &encoding;
}

std::size_t TEncoding::GetBufferEncoding(const std::uint8_t* bytes, std::size_t count, TEncoding*& encoding) {
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = Unicode();
        return 2;
    }
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = BigEndianUnicode();
        return 2;
    }
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        encoding = UTF8();
        return 3;
    }
    encoding = Default();
    // Where the ANSI code page is double-byte, its text and UTF-8 overlap:
    // the whole file decides.
    if (os::TheAnsiCodePage().doubleByte && codepages::Utf8WellFormedPrefix(bytes, count) == count) encoding = UTF8();
    return 0;
}

TUnicodeEncoding::TUnicodeEncoding() : TEncoding(codepages::kUtf16LeCodec) {}

TBytes TUnicodeEncoding::GetPreamble() const { return {0xFF, 0xFE}; }

std::size_t TUnicodeEncoding::MaxCharCount(std::size_t byteCount) const { return byteCount / 2; }

std::size_t TUnicodeEncoding::Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const {
    return codepages::DecodeUtf16Le(bytes, count, chars);
}

std::size_t TUnicodeEncoding::MaxByteCount(std::size_t charCount) const { return charCount * 2; }

std::size_t TUnicodeEncoding::ByteCount(std::u16string_view chars) const { return chars.size() * 2; }

std::size_t TUnicodeEncoding::Encode(std::u16string_view chars, std::uint8_t* bytes) const {
    return codepages::EncodeUtf16Le(chars, bytes);
}

TBigEndianUnicodeEncoding::TBigEndianUnicodeEncoding() : TUnicodeEncoding(codepages::kUtf16BeCodec) {}

TBytes TBigEndianUnicodeEncoding::GetPreamble() const { return {0xFE, 0xFF}; }

std::size_t TBigEndianUnicodeEncoding::Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const {
    return codepages::DecodeUtf16Be(bytes, count, chars);
}

std::size_t TBigEndianUnicodeEncoding::Encode(std::u16string_view chars, std::uint8_t* bytes) const {
    return codepages::EncodeUtf16Be(chars, bytes);
}

// Code page 0 is the one code page for unmarked files, the one the OS layer
// names (1252 where the system has none). A single-byte one reads UTF-8
// where the bytes are well-formed and that code page elsewhere; a
// double-byte one decodes through the system, as both overlap with UTF-8
// (GetBufferEncoding takes a wholly well-formed file as UTF-8). It writes UTF-8:
// what it writes reads back the same. A UTF-8-marked file is read the same
// lenient way, so a stray bad byte cannot make a whole file read as nothing.
TMBCSEncoding::TMBCSEncoding(unsigned codePage) : TEncoding(CodecOf(codePage)), codePage_(codePage) {}

TBytes TMBCSEncoding::GetPreamble() const { return {}; }

std::size_t TMBCSEncoding::MaxCharCount(std::size_t byteCount) const { return byteCount; }

std::size_t TMBCSEncoding::Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const {
    if (codePage_ == 20127) return codepages::DecodeAscii(bytes, count, chars);
    if (codePage_ == 0) {
        const os::AnsiCodePage& ansi = os::TheAnsiCodePage();
        if (ansi.doubleByte) return os::DecodeAnsi(bytes, count, chars);
        if (ansi.number != 1252) return codepages::DecodeUtf8OrSingleByte(bytes, count, ansi.high, chars);
    }
    return codepages::DecodeUtf8Or1252(bytes, count, chars);
}

std::size_t TMBCSEncoding::MaxByteCount(std::size_t charCount) const {
    // UTF-8 spends at most three bytes a unit: four for a pair of two.
    return codePage_ == 20127 ? codepages::AsciiMaxByteCount(charCount) : charCount * 3;
}

std::size_t TMBCSEncoding::ByteCount(std::u16string_view chars) const {
    if (codePage_ != 20127) return codepages::Utf8ByteCount(chars);
    const TBytes utf8 = Utf8Of(chars);
    return codepages::AsciiByteCountFromUtf8(utf8.data(), utf8.size());
}

std::size_t TMBCSEncoding::Encode(std::u16string_view chars, std::uint8_t* bytes) const {
    if (codePage_ != 20127) return codepages::EncodeUtf8(chars, bytes);
    // The transliteration reads UTF-8 and needs room past what it writes.
    const TBytes utf8 = Utf8Of(chars);
    TBytes room(codepages::AsciiByteCountFromUtf8(utf8.data(), utf8.size()) + codepages::kAsciiScratch);
    const std::size_t count = codepages::EncodeAsciiFromUtf8(utf8.data(), utf8.size(), room.data());
    std::copy(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(count), bytes);
    return count;
}

TBytes TUTF8Encoding::GetPreamble() const { return {0xEF, 0xBB, 0xBF}; }
