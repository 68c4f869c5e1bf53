/*
 * Percent-encodes the non-ASCII URI references of an HLS playlist so they still resolve once
 * written as US-ASCII. PercentEncodeHlsUris needs a line that begins with an "#EXT-X-" tag. It
 * then sends each non-ASCII URI line to AppendReference, and each non-ASCII tag line to
 * TagWithReferences, which passes every URI="..." value to AppendReference.
 */
#include "conversion/HlsUris.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/CodePages.h"

namespace {

bool IsAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// Setting bit 0x20 folds case, so 'A' (0x41) tests as 'a'; '[' (0x5B) becomes '{' (0x7B), just
// past 'z', so only letters pass.
bool IsLetter(char16_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; }

// A scheme (a letter, then letters, digits, '+', '-', '.') and "://".
bool StartsWithWebAddress(std::u16string_view uri) {
    if (uri.empty() || !IsLetter(uri[0])) return false;
    std::size_t k = 1;
    while (k < uri.size() && (IsLetter(uri[k]) || (uri[k] >= u'0' && uri[k] <= u'9') || uri[k] == u'+' ||
                              uri[k] == u'-' || uri[k] == u'.'))
        ++k;
    return uri.substr(k).starts_with(u"://");
}

void AppendReference(std::u16string_view uri, String& out) {
    if (IsAscii(uri) || StartsWithWebAddress(uri)) {
        out += uri;
        return;
    }
    const std::string utf8 = Utf8FromString(uri);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    // The first call, with no output, gives the encoded length that sizes the string the second
    // call fills.
    std::string ascii(codepages::PercentEncodeNonAscii(bytes, utf8.size(), nullptr), '\0');
    codepages::PercentEncodeNonAscii(bytes, utf8.size(), reinterpret_cast<std::uint8_t*>(ascii.data()));
    out.append(ascii.begin(), ascii.end());
}

// A tag line with each URI="..." value as a reference; an attribute name
// ends at '=' after the ':' or a ',' before it.
String TagWithReferences(std::u16string_view tag) {
    constexpr std::u16string_view kUri = u"URI=\"";
    String out;
    std::size_t done = 0;
    for (std::size_t at = tag.find(kUri); at != std::u16string_view::npos; at = tag.find(kUri, at + 1)) {
        // Skips a match inside a value already copied, and one not right after ':' or ','; in
        // #EXT-X-MEDIA:TYPE=AUDIO,URI="a" the match after ',' is taken.
        if (at < done || at == 0 || (tag[at - 1] != u':' && tag[at - 1] != u',')) continue;
        const std::size_t value = at + kUri.size();
        // An unclosed value runs to the end of the line: find gives npos, clamped to the size.
        const std::size_t close = std::min(tag.find(u'"', value), tag.size());
        out += tag.substr(done, value - done);
        AppendReference(tag.substr(value, close - value), out);
        done = close;
    }
    out += tag.substr(done);
    return out;
}

}  // namespace

void PercentEncodeHlsUris(TStrings& lines) {
    // One search over the whole text: a playlist of another kind is not
    // looked at line by line.
    if (!lines.Contains(u"#EXT-X-")) return;
    bool tags = false;
    const int count = lines.Count();
    // A line merely containing the tag is not enough; one must begin with it.
    for (int i = 0; i < count && !tags; ++i) tags = lines.Get(i).starts_with(u"#EXT-X-");
    if (!tags) return;
    for (int i = 0; i < count; ++i) {
        const String line = lines.Get(i);
        if (line.empty() || IsAscii(line)) continue;
        String rewritten;
        if (line.starts_with(u"#EXT-X-")) {
            rewritten = TagWithReferences(line);
        } else if (line.starts_with(u'#')) {
            continue;
        } else {
            AppendReference(line, rewritten);
        }
        // Lines whose references were all web addresses come back equal and are not put back.
        if (rewritten != line) lines.Put(i, rewritten);
    }
}
