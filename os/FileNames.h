// The names of the files made beside a playlist, alike on every system in
// its own units (bytes on Linux, UTF-16 on Windows): hidden, and with at
// most 200 units of the playlist's name, so that the whole stays within
// the 255 a file system allows a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

namespace names {

constexpr std::size_t kNameKept = 200;

template <class Text>
Text Hidden(const Text& name) {
    // Appended, not "." + ...: GCC 12 warns falsely of overlapping copies there.
    Text hidden(1, '.');
    hidden.append(name, 0, kNameKept);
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
