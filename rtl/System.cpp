/*
 * Converts between the library's UTF-16 strings and UTF-8 bytes. Encoding first counts the exact
 * byte length. Decoding gets one unit per input byte as room and shrinks to what the decoder
 * wrote.
 */
#include "rtl/System.h"

#include "os/CodePages.h"

std::string Utf8FromString(std::u16string_view text)
{
    std::string bytes(codepages::Utf8ByteCount(text), '\0');
    codepages::EncodeUtf8(text, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

String StringFromUtf8(std::string_view bytes)
{
    String text(bytes.size(), u'\0');
    text.resize(codepages::DecodeUtf8Or1252(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text.data()));
    return text;
}
