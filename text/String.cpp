/*
 * Each conversion sizes its output before calling the codepages routine, then keeps only as much
 * as that routine reports written; the decoders get one unit per input byte.
 */
#include "text/String.h"

#include <cstdint>

#include "text/CodePages.h"

namespace {

// The view's chars as the unsigned bytes the codepages routines take.
const std::uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

String StringFromPathBytes(std::string_view bytes) {
    String text(bytes.size(), u'\0');
    text.resize(codepages::DecodeUtf8Escaping(Bytes(bytes), bytes.size(), text.data()));
    return text;
}

std::string PathBytesFromString(std::u16string_view text) {
    std::string bytes(codepages::Utf8ByteCount(text), '\0');
    bytes.resize(codepages::EncodeUtf8Unescaping(text, reinterpret_cast<std::uint8_t*>(bytes.data())));
    return bytes;
}

std::string Utf8FromString(std::u16string_view text) {
    std::string bytes(codepages::Utf8ByteCount(text), '\0');
    // No resize: EncodeUtf8 writes one, two, three or four bytes per unit or pair, exactly as
    // Utf8ByteCount counts them.
    codepages::EncodeUtf8(text, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

String StringFromUtf8(std::string_view bytes) {
    String text(bytes.size(), u'\0');
    text.resize(codepages::DecodeUtf8Or1252(Bytes(bytes), bytes.size(), text.data()));
    return text;
}
