// The names of the files made beside a playlist, alike on every system in
// its own units (bytes on Linux, UTF-16 on Windows): hidden, and with at
// most 200 units of the playlist's name, so that the whole stays within
// the 255 a file system allows a name (Linux counts bytes; exFAT, NTFS and
// FAT count UTF-16 units, never more than the UTF-8 bytes of a name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

namespace names {

constexpr std::size_t kNameKept = 200;
// The dot before it and the longest ending after it.
constexpr std::size_t kLongestName = 1 + kNameKept + sizeof ".0123456789abcdef.tmp" - 1;
static_assert(kLongestName <= 255 && 1 + kNameKept + sizeof ".palvorin-backup" - 1 <= 255);

// Where a cut of name after at most kNameKept units leaves no character in
// two: exFAT and NTFS refuse a name that is not UTF-8 (EILSEQ) or holds
// half a surrogate pair. Bytes that are not UTF-8 are cut where they fall.
template <class Text>
std::size_t KeptLength(const Text& name) {
    using Unit = std::make_unsigned_t<typename Text::value_type>;
    std::size_t cut = kNameKept;
    if (name.size() <= cut) return name.size();
    const auto at = [&](std::size_t i) { return static_cast<Unit>(name[i]); };
    if constexpr (sizeof(Unit) == 1) {
        // Back over the continuation bytes to the lead byte of their character.
        std::size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && (at(lead) & 0xC0) == 0x80) --lead;
        if (lead < cut && at(lead) >= 0xC0) {
            const std::size_t length = at(lead) >= 0xF0 ? 4 : at(lead) >= 0xE0 ? 3 : 2;
            if (lead + length > cut) cut = lead;
        }
    } else if ((at(cut - 1) & 0xFC00) == 0xD800 && (at(cut) & 0xFC00) == 0xDC00) {
        --cut;
    }
    return cut;
}

template <class Text>
Text Hidden(const Text& name) {
    // Appended, not "." + ...: GCC 12 warns falsely of overlapping copies there.
    Text hidden(1, '.');
    hidden.append(name, 0, KeptLength(name));
    return hidden;
}

template <class Text>
void AppendAscii(Text& text, const char* ascii) {
    for (; *ascii != '\0'; ++ascii) text += static_cast<typename Text::value_type>(*ascii);
}

}  // namespace names

// ".<name>.palvorin-backup": where a rewrite in place keeps the old bytes.
template <class Text>
Text BackupName(const Text& name) {
    Text backup = names::Hidden(name);
    names::AppendAscii(backup, ".palvorin-backup");
    return backup;
}

// ".<name>.<hash of the name>.tmp": the one name a new file for name takes,
// with the hash in it so that a name of this form is known to be ours and
// what it was for (nobody names a file after a hash of its neighbour's name).
template <class Text>
Text TempName(const Text& name) {
    using Unit = std::make_unsigned_t<typename Text::value_type>;
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const auto unit : name) hash = (hash ^ static_cast<Unit>(unit)) * 0x100000001B3u;
    Text temp = names::Hidden(name);
    temp += '.';
    for (int i = 0; i < 16; ++i, hash >>= 4) temp += "0123456789abcdef"[hash & 15];
    names::AppendAscii(temp, ".tmp");
    return temp;
}

}  // namespace os
