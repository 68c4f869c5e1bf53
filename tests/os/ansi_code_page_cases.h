// Files without a mark, each in the bytes of one ANSI code page, and the
// lines that must be read from them where that code page is in force: the
// Linux program (its code page from the locale, its tables from glibc's
// iconv) and the Windows program (the system's, under Wine) are held to the
// same text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "rtl/Classes.h"

namespace ansi_cases {

struct Case {
    unsigned codePage;
    const char* name;
    std::string bytes;
    String lines;  // each followed by "|"
};

inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

inline std::string Rewrite(const std::string& bytes) {
    TStringList list;
    TBytesStream in(TBytes(bytes.begin(), bytes.end()));
    list.LoadFromStream(in);
    TBytesStream out;
    list.SaveToStream(out, TEncoding::ASCII());
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

inline String Read(const std::string& bytes) {
    TStringList list;
    TBytesStream stream(TBytes(bytes.begin(), bytes.end()));
    list.LoadFromStream(stream);
    String text;
    for (int i = 0; i < list.Count(); ++i) text += list.Get(i) + u"|";
    return text;
}

inline std::vector<Case> Cases() {
    return {
        {1252, "latin1", "#EXTINF:187,Beyonc\xe9 \x96 D\xe9j\xe0 Vu \x80\r\nM\xfasica\\Beyonc\xe9 - D\xe9j\xe0 Vu.mp3",
         u"#EXTINF:187,Beyonc\u00E9 \u2013 D\u00E9j\u00E0 Vu \u20AC|M\u00FAsica\\Beyonc\u00E9 - D\u00E9j\u00E0 "
         u"Vu.mp3|"},
        {1252, "utf8", "caf\xc3\xa9\r\nb.mp3", u"caf\u00E9|b.mp3|"},
        {1251, "cyrillic",
         "#EXTINF:254,\x80\xee\xf0\x90\xe5 \xc1\xe0\xeb\xe0\xf8\xe5\xe2\xe8\x9e \x97 "
         "\xce\xeb\xf3\xbc\xe0\r\n\xca\xe8\xed\xee\\\xc3\xf0\xf3\xef\xef\xe0 \xea\xf0\xee\xe2\xe8.mp3",
         u"#EXTINF:254,\u0402\u043E\u0440\u0452\u0435 \u0411\u0430\u043B\u0430\u0448\u0435\u0432\u0438\u045B \u2014 "
         u"\u041E\u043B\u0443\u0458\u0430|\u041A\u0438\u043D\u043E\\\u0413\u0440\u0443\u043F\u043F\u0430 "
         u"\u043A\u0440\u043E\u0432\u0438.mp3|"},
        // UTF-8 where well-formed; a byte the code page leaves undefined keeps
        // its own value.
        {1251, "utf8_and_cyrillic_mixed", "\xc3\xa9 \xc0\x98", u"\u00E9 \u0410\u0098|"},
        {1250, "central_european",
         "#EXTINF:302,Anton\xedn Dvo\xf8\xe1k \x96 Slovansk\xe9 tance\r\n\xa3\xf3"
         "d\x9f\\\x8cl\xb9sk \x96 Dvo\xf8\xe1k.mp3",
         u"#EXTINF:302,Anton\u00EDn Dvo\u0159\u00E1k \u2013 Slovansk\u00E9 tance|\u0141\u00F3d\u017A\\\u015Al\u0105sk "
         u"\u2013 Dvo\u0159\u00E1k.mp3|"},
        {1253, "greek",
         "#EXTINF:215,\xcc\xdf\xea\xe7\xf2 \xc8\xe5\xef\xe4\xf9\xf1\xdc\xea\xe7\xf2 \x96 "
         "\xc6\xef\xf1\xec\xf0\xdc\xf2\r\n\xc8\xe5\xef\xe4\xf9\xf1\xdc\xea\xe7\xf2\\\xc6\xef\xf1\xec\xf0\xdc\xf2.mp3",
         u"#EXTINF:215,\u039C\u03AF\u03BA\u03B7\u03C2 \u0398\u03B5\u03BF\u03B4\u03C9\u03C1\u03AC\u03BA\u03B7\u03C2 "
         u"\u2013 "
         u"\u0396\u03BF\u03C1\u03BC\u03C0\u03AC\u03C2|"
         u"\u0398\u03B5\u03BF\u03B4\u03C9\u03C1\u03AC\u03BA\u03B7\u03C2\\\u0396\u03BF\u03C1\u03BC\u03C0\u03AC\u03C2."
         u"mp3|"},
        {1254, "turkish",
         "#EXTINF:248,Bar\xfd\xfe Man\xe7o \x96 Da\xf0lar Da\xf0lar\r\nBar\xfd\xfe Man\xe7o\\G\xfclpembe.mp3",
         u"#EXTINF:248,Bar\u0131\u015F Man\u00E7o \u2013 Da\u011Flar Da\u011Flar|Bar\u0131\u015F "
         u"Man\u00E7o\\G\u00FClpembe.mp3|"},
        {1255, "hebrew",
         "#EXTINF:199,\xf2\xe5\xee\xf8 \xe0\xe3\xed \x96 \xf9\xf0\xe9 \xee\xf9\xe5\xe2\xf2\xe9\xed\r\n\xf2\xe5\xee\xf8 "
         "\xe0\xe3\xed\\\xf9\xf0\xe9 \xee\xf9\xe5\xe2\xf2\xe9\xed.mp3",
         u"#EXTINF:199,\u05E2\u05D5\u05DE\u05E8 \u05D0\u05D3\u05DD \u2013 \u05E9\u05E0\u05D9 "
         u"\u05DE\u05E9\u05D5\u05D2\u05E2\u05D9\u05DD|\u05E2\u05D5\u05DE\u05E8 \u05D0\u05D3\u05DD\\\u05E9\u05E0\u05D9 "
         u"\u05DE\u05E9\u05D5\u05D2\u05E2\u05D9\u05DD.mp3|"},
        {1256, "arabic",
         "#EXTINF:260,\xda\xe3\xd1\xe6 \xcf\xed\xc7\xc8 \x96 \xca\xe3\xe1\xed "
         "\xe3\xda\xc7\xdf\r\n\x81\xd1\xe6\xc7\xd2\\\x90\xe1\xe5\xc7.mp3",
         u"#EXTINF:260,\u0639\u0645\u0631\u0648 \u062F\u064A\u0627\u0628 \u2013 \u062A\u0645\u0644\u064A "
         u"\u0645\u0639\u0627\u0643|\u067E\u0631\u0648\u0627\u0632\\\u06AF\u0644\u0647\u0627.mp3|"},
        {1257, "baltic",
         "#EXTINF:233,Raimonds Pauls \x96 D\xe2v\xe2ja M\xe2ri\xf2"
         "a\r\n\xde"
         "algiris\\\xc0\xfeuolai.mp3",
         u"#EXTINF:233,Raimonds Pauls \u2013 D\u0101v\u0101ja M\u0101ri\u0146a|\u017Dalgiris\\\u0104\u017Euolai.mp3|"},
        // The combining mark stays a mark of its own, as Windows reads it.
        {1258, "vietnamese",
         "#EXTINF:245,S\xf5n T\xf9ng M-TP \x96 La\xf2"
         "c tr\xf4i\r\nS\xf5n T\xf9ng\\N\xf5i n\xe0y c\xf3 anh.mp3",
         u"#EXTINF:245,S\u01A1n T\u00F9ng M-TP \u2013 La\u0323c tr\u00F4i|S\u01A1n T\u00F9ng\\N\u01A1i n\u00E0y "
         u"c\u00F3 anh.mp3|"},
        {874, "thai",
         "#EXTINF:240,\xe0\xba\xd4\xc3\xec\xb4 \xb8\xa7\xe4\xaa\xc2 \x96 "
         "\xa2\xcd\xe3\xa8\xe0\xb8\xcd\r\n\xb8\xa7\xe4\xaa\xc2\\\xcb\xc3\xd7\xcd\xe0\xbb\xc5\xe8\xd2.mp3",
         u"#EXTINF:240,\u0E40\u0E1A\u0E34\u0E23\u0E4C\u0E14 \u0E18\u0E07\u0E44\u0E0A\u0E22 \u2013 "
         u"\u0E02\u0E2D\u0E43\u0E08\u0E40\u0E18\u0E2D|"
         u"\u0E18\u0E07\u0E44\u0E0A\u0E22\\\u0E2B\u0E23\u0E37\u0E2D\u0E40\u0E1B\u0E25\u0E48\u0E32.mp3|"},
        // Trail bytes that are ASCII (a backslash, letters) stay in their pairs.
        {932, "shift_jis",
         "#EXTINF:312,\x89"
         "F\x91\xbd\x93"
         "c\x83q\x83J\x83\x8b - \x95\\\x8eQ\x93\xb9\r\nJ-POP\\\xb6\xd7\xb5\xb9\\\x83\\\x83\x93\x83O.mp3",
         u"#EXTINF:312,\u5B87\u591A\u7530\u30D2\u30AB\u30EB - "
         u"\u8868\u53C2\u9053|J-POP\\\uFF76\uFF97\uFF75\uFF79\\\u30BD\u30F3\u30B0.mp3|"},
        {932, "whole_utf8", "\xe6\x97\xa5\r\n\xe6\x9c\xac", u"\u65E5|\u672C|"},
        // Well-formed UTF-8 in part only: the whole file is Shift-JIS.
        {932, "utf8_then_shift_jis", "\xe6\x97\xa5\x93\xfa", u"\u8B4C\uFF65\u65E5|"},
        // What the code page lacks is its default character, as Windows has it:
        // a lead byte cut short, an unassigned pair, a lead byte before a break
        // (which stays a break).
        {932, "lead_byte_at_the_end", "#EXTINF:-1,\x93", u"#EXTINF:-1,?|"},
        {932, "unassigned_pair", "\x85@.mp3", u"\u30FB.mp3|"},
        {932, "lead_byte_before_a_break", "\x93\nb.mp3", u"?|b.mp3|"},
        {936, "gbk",
         "#EXTINF:269,\xd6\xdc\xbd\xdc\xc2\xd7 - \xc7\xe7\xcc\xec \x80\r\n\x8f\x88\x8cW\xd3\xd1\\\xce\xc7\x84"
         "e.mp3",
         u"#EXTINF:269,\u5468\u6770\u4F26 - \u6674\u5929 \u20AC|\u5F35\u5B78\u53CB\\\u543B\u5225.mp3|"},
        {936, "gbk_lead_byte_at_the_end", "#EXTINF:-1,\xd6", u"#EXTINF:-1,?|"},
        {949, "uhc",
         "#EXTINF:221,\xbe\xc6\xc0\xcc\xc0\xaf - \xc1\xc1\xc0\xba \xb3\xaf\r\n\x8c"
         "c\xb9\xe6\xb0\xa2\xc7\xcf\\\xc1\xc1\xc0\xba \xb3\xaf.mp3",
         u"#EXTINF:221,\uC544\uC774\uC720 - \uC88B\uC740 \uB0A0|\uB620\uBC29\uAC01\uD558\\\uC88B\uC740 \uB0A0.mp3|"},
        // glibc's iconv goes past this pair when it refuses it.
        {949, "uhc_unassigned_pair", "\xa2\xe8.mp3", u"?.mp3|"},
        {950, "big5",
         "#EXTINF:269,\xa9P\xaaN\xad\xdb - \xb4\xb8\xa4\xd1 \xa3\xe1\r\n\xa9P\xaaN\xad\xdb\\\xb3\\\xa5\\\xbb\\.mp3",
         u"#EXTINF:269,\u5468\u6770\u502B - \u6674\u5929 \u20AC|\u5468\u6770\u502B\\\u8A31\u529F\u84CB.mp3|"},
    };
}

// A pair cut by the edge of the first decoded piece stays one character
// (0x80 alone keeps the file from reading as UTF-8).
inline Case PairAcrossAPieceEdge() {
    const std::size_t before = TStringList::kDecodePiece - 1;
    return {932, "pair_across_a_piece_edge", std::string(before, 'a') + "\x93\xfa\x80",
            String(before, u'a') + u"\u65E5\u0080|"};
}

// Files in a double-byte code page and the bytes they are written as: the
// same from both programs. A lead byte that its trail byte does not follow
// is one "?" (the default character) and the next byte reads on its own.
// Rows Windows leaves undefined, which glibc decodes otherwise or not at
// all, are "?" too.
struct Written {
    unsigned codePage;
    const char* name;
    std::string bytes;
    std::string written;
};

inline void PrintTo(const Written& c, std::ostream* out) { *out << c.name; }

// The end of a text a piece long, so that a failure stays readable.
inline std::string Tail(const std::string& bytes) {
    return bytes.size() > 64 ? bytes.substr(bytes.size() - 64) : bytes;
}

inline std::vector<Written> WrittenCases() {
    return {
        {932, "sjis_lead_byte_before_lf", "#EXTINF:-1,\x83q\x93\nb.mp3", "#EXTINF:-1,hi?\r\nb.mp3\r\n"},
        {932, "sjis_lead_byte_before_cr_lf", "#EXTINF:-1,\x93\r\nb.mp3\r\n", "#EXTINF:-1,?\r\nb.mp3\r\n"},
        {932, "sjis_lead_byte_before_a_blank", "\x93 b.mp3", "? b.mp3\r\n"},
        {932, "sjis_lead_byte_before_nul_and_lf", std::string("a\x93\x00\nb", 5), "a?\r\nb\r\n"},
        {932, "sjis_lead_byte_at_the_end", "a.mp3\r\n\x93", "a.mp3\r\n?\r\n"},
        {932, "sjis_undefined_bytes", "\x80\xa0\xfd\xfe\xff.mp3", "?????.mp3\r\n"},
        // An unassigned pair is 932's default character, the middle dot, which
        // reads as a blank; a user-defined one is private use, "?".
        {932, "sjis_undefined_and_user_pairs", "\x85\x40\xf0\x40\xeb\x40.mp3", " ? .mp3\r\n"},
        {936, "gbk_lead_byte_before_lf", "#EXTINF:-1,\xd6\xdc\xd6\nb.mp3", "#EXTINF:-1,Zhou?\r\nb.mp3\r\n"},
        {936, "gbk_lead_byte_at_the_end", "a.mp3\n\xd6", "a.mp3\r\n?\r\n"},
        {936, "gbk_undefined_byte", "\xff.mp3", "?.mp3\r\n"},
        {936, "gbk_user_pairs", "\xa1\x40\xaa\xa1\xf8\xa1\xa2\xab.mp3", "????.mp3\r\n"},
        {949, "uhc_lead_byte_before_lf", "#EXTINF:-1,\xbe\xc6\xbe\nb.mp3", "#EXTINF:-1,a?\r\nb.mp3\r\n"},
        {949, "uhc_lead_byte_before_a_letter", "\xbe\x5b\xbe\x60.mp3", "?[?`.mp3\r\n"},
        {949, "uhc_lead_byte_at_the_end", "a.mp3\n\xbe", "a.mp3\r\n?\r\n"},
        // C9 and FE begin pairs of their own on Windows; glibc reads them as letters.
        {949, "uhc_user_rows", "\xc9\xa1\xfe\xa1\xc9\n\xff", "???\r\n?\r\n"},
        {950, "big5_lead_byte_before_lf", "#EXTINF:-1,\xa9P\xa9\nb.mp3", "#EXTINF:-1,Zhou?\r\nb.mp3\r\n"},
        {950, "big5_lead_byte_at_the_end", "a.mp3\n\xa9", "a.mp3\r\n?\r\n"},
        // 81..A0 begin pairs but cannot end one; 80..A0 cannot end one either.
        {950, "big5_lead_byte_before_a_lead_byte", "\x81\x81\x40\xa1\x80.mp3", "????.mp3\r\n"},
        {950, "big5_user_rows", "\x81\x40\xfa\x40\xc6\xa1\xff.mp3", "????.mp3\r\n"},
    };
}

// A lead byte as the last byte of the first decoded piece, before a line
// break and before its trail byte, in each code page.
inline std::vector<Written> PieceEdgeCases() {
    const std::string ahead(TStringList::kDecodePiece - 1, 'a');
    return {
        {932, "sjis_lf_at_a_piece_edge", ahead + "\x93\nb\x80", ahead + "?\r\nb?\r\n"},
        {932, "sjis_pair_at_a_piece_edge", ahead + "\x83q\x80", ahead + "hi?\r\n"},
        {936, "gbk_lf_at_a_piece_edge", ahead + "\xd6\nb", ahead + "?\r\nb\r\n"},
        {949, "uhc_lf_at_a_piece_edge", ahead + "\xbe\nb", ahead + "?\r\nb\r\n"},
        {950, "big5_lf_at_a_piece_edge", ahead + "\xa9\nb", ahead + "?\r\nb\r\n"},
        {950, "big5_lead_bytes_at_a_piece_edge", ahead + "\x81\x81\x40", ahead + "??\r\n"},
    };
}

}  // namespace ansi_cases
