// Writes text/AsciiTable.inc: the fixed US-ASCII spelling of every code point
// from U+0080 up, computed once here with ICU so that the program itself
// never needs ICU and its output never depends on the machine.
//
// Usage: asciitable-generate OUTPUT.inc

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr unsigned kBlockShift = 7;
constexpr unsigned kBlockSize = 1u << kBlockShift;

// Stage-2 values with a fixed meaning, relied on by the encoder.
constexpr std::uint16_t kEntryUnknown = 0;  // "?"
constexpr std::uint16_t kEntryDropped = 1;  // nothing

// Invisible characters that carry no text: dropped rather than shown as "?".
constexpr char32_t kDroppedFormat[] = {0xFEFF, 0x200B, 0x200C, 0x200D, 0x2060};

// Spellings fixed by hand; they win over the transform, whatever ICU's
// version says.
struct Override {
    char32_t cp;
    const char* ascii;  // nullptr: "?"
};
constexpr Override kOverrides[] = {
    // The euro sign stays unknown: a spelled-out "EUR" would read as part of
    // a title or a file name.
    {0x20AC, nullptr},
};

[[noreturn]] void Fail(const char* what, UErrorCode status) {
    std::fprintf(stderr, "asciitable-generate: %s: %s\n", what, u_errorName(status));
    std::exit(1);
}

bool IsDroppedFormat(UChar32 c) {
    for (char32_t f : kDroppedFormat)
        if (static_cast<UChar32>(f) == c) return true;
    return false;
}

bool IsMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// known == false: no ASCII spelling, written as "?".
struct Spelling {
    bool known = false;
    std::string ascii;
};

class Speller {
public:
    Speller() {
        UErrorCode status = U_ZERO_ERROR;
        nfkd_ = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status)) Fail("NFKD", status);
        latin_.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) Fail("Latin-ASCII", status);
    }

    Spelling Spell(UChar32 cp) const {
        for (const Override& o : kOverrides) {
            if (static_cast<UChar32>(o.cp) == cp) {
                if (o.ascii == nullptr) return {};
                return {true, o.ascii};
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text = nfkd_->normalize(icu::UnicodeString(cp), status);
        if (U_FAILURE(status)) Fail("normalize", status);
        latin_->transliterate(text);
        Spelling result = Printable(text);
        if (result.known) return result;
        // The decomposition can split a letter that Latin-ASCII knows whole
        // (Catalan L with middle dot into L and U+00B7).
        text = icu::UnicodeString(cp);
        latin_->transliterate(text);
        return Printable(text);
    }

private:
    static Spelling Printable(const icu::UnicodeString& text) {
        Spelling result{true, {}};
        for (int32_t i = 0; i < text.length();) {
            UChar32 c = text.char32At(i);
            i += U16_LENGTH(c);
            if (IsMark(c) || IsDroppedFormat(c)) continue;
            // Only printable ASCII: a control character (a line break above
            // all) in the middle of a playlist line would change its meaning.
            if (c < 0x20 || c > 0x7E) return {};
            result.ascii.push_back(static_cast<char>(c));
        }
        return result;
    }

    const icu::Normalizer2* nfkd_ = nullptr;
    std::unique_ptr<icu::Transliterator> latin_;
};

std::string CString(const std::string& s) {
    std::string out;
    for (char c : s) {
        // '?' too, so that no "??x" can ever read as a trigraph.
        if (c == '"' || c == '\\' || c == '?') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

template <typename T>
void WriteArray(std::ostream& os, const char* decl, const std::vector<T>& values, int perLine) {
    os << decl << " = {\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % perLine == 0) os << "   ";
        os << ' ' << static_cast<unsigned long>(values[i]) << ',';
        if (i % perLine == static_cast<std::size_t>(perLine - 1) || i + 1 == values.size()) os << '\n';
    }
    os << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: asciitable-generate OUTPUT.inc\n");
        return 2;
    }
    Speller speller;

    // Distinct spellings, numbered in first-seen order; 0 and 1 are fixed.
    std::vector<std::string> spellings = {"?", ""};
    std::map<std::string, std::uint16_t> spellingIndex;
    std::vector<std::uint16_t> entryOf(kLastCodePoint + 1, kEntryUnknown);
    std::size_t emptyFromTransform = 0;

    for (char32_t cp = 0x80; cp <= kLastCodePoint; ++cp) {
        UChar32 c = static_cast<UChar32>(cp);
        if (U_IS_SURROGATE(c)) continue;  // the encoder pairs them itself
        if (IsMark(c) || IsDroppedFormat(c)) {
            entryOf[cp] = kEntryDropped;
            continue;
        }
        Spelling s = speller.Spell(c);
        if (!s.known) continue;
        if (s.ascii.empty()) {
            ++emptyFromTransform;
            entryOf[cp] = kEntryDropped;
            continue;
        }
        auto [it, added] = spellingIndex.emplace(s.ascii, static_cast<std::uint16_t>(spellings.size()));
        if (added) {
            spellings.push_back(s.ascii);
            if (spellings.size() > 0xFFFF) {
                std::fprintf(stderr, "asciitable-generate: too many spellings\n");
                return 1;
            }
        }
        entryOf[cp] = it->second;
    }

    // One pool holds every spelling; a spelling already inside it is shared.
    std::string pool;
    std::vector<std::uint32_t> entries;
    for (const std::string& s : spellings) {
        std::size_t at = s.empty() ? 0 : pool.find(s);
        if (at == std::string::npos) {
            at = pool.size();
            pool += s;
        }
        if (at > 0xFFFFFF || s.size() > 0xFF) {
            std::fprintf(stderr, "asciitable-generate: pool too large\n");
            return 1;
        }
        entries.push_back(static_cast<std::uint32_t>(at << 8 | s.size()));
    }

    // Two stages: identical blocks are stored once.
    std::vector<std::uint16_t> stage1;
    std::vector<std::uint16_t> stage2;
    std::map<std::vector<std::uint16_t>, std::uint16_t> blockIndex;
    for (char32_t base = 0; base <= kLastCodePoint; base += kBlockSize) {
        std::vector<std::uint16_t> block(entryOf.begin() + base, entryOf.begin() + base + kBlockSize);
        auto [it, added] = blockIndex.emplace(block, static_cast<std::uint16_t>(blockIndex.size()));
        if (added) stage2.insert(stage2.end(), block.begin(), block.end());
        stage1.push_back(it->second);
    }
    const bool narrowStage1 = blockIndex.size() <= 0x100;

    UVersionInfo unicode;
    u_getUnicodeVersion(unicode);
    char unicodeText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(unicode, unicodeText);

    std::ostringstream os;
    os << "// Generated by tools/asciitable/generate.cpp from ICU " U_ICU_VERSION " (Unicode "
       << unicodeText << "). Do not edit.\n"
          "// Regenerate:\n"
          "//   cmake -S . -B build-tablegen -G Ninja -DPALVORIN_BUILD_TABLEGEN=ON\n"
          "//   ninja -C build-tablegen asciitable\n"
          "//\n"
          "// Code point cp (U+0080 and up) spells as\n"
          "//   e = kAsciiEntries[kAsciiStage2[kAsciiStage1[cp >> kAsciiBlockShift] * kAsciiBlockSize\n"
          "//                                  + (cp & (kAsciiBlockSize - 1))]]\n"
          "//   kAsciiPool[e >> 8 ...] for (e & 0xFF) bytes.\n"
          "// Entry 0 is \"?\", entry 1 is empty (dropped). Slots below U+0080 and the\n"
          "// surrogates are never looked up and hold entry 0.\n\n";
    os << "constexpr unsigned kAsciiBlockShift = " << kBlockShift << ";\n";
    os << "constexpr unsigned kAsciiBlockSize = " << kBlockSize << ";\n\n";
    os << "constexpr char kAsciiPool[] =\n";
    for (std::size_t i = 0; i < pool.size(); i += 72)
        os << "    \"" << CString(pool.substr(i, 72)) << "\"\n";
    os << "    ;\n\n";
    WriteArray(os, "constexpr std::uint32_t kAsciiEntries[]", entries, 10);
    WriteArray(os, narrowStage1 ? "constexpr std::uint8_t kAsciiStage1[]" : "constexpr std::uint16_t kAsciiStage1[]",
               stage1, 20);
    WriteArray(os, "constexpr std::uint16_t kAsciiStage2[]", stage2, 16);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << os.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "asciitable-generate: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr,
                 "asciitable-generate: %zu spellings, %zu pool bytes, %zu blocks, %zu emptied by the transform, "
                 "%zu bytes written\n",
                 spellings.size(), pool.size(), blockIndex.size(), emptyFromTransform, os.str().size());
    return 0;
}
