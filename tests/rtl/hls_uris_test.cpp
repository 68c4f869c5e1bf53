// Playlists as US-ASCII, from bytes read to bytes written: the URI
// references of an HTTP Live Streaming playlist percent-encoded, all other
// text spelled. Portable: the Windows program runs them too.
#include <gtest/gtest.h>

#include <string>

#include "rtl/Classes.h"

namespace {

using namespace std::string_literals;

std::string Rewrite(const std::string& bytes) {
    TStringList lines;
    TBytesStream in(TBytes(bytes.begin(), bytes.end()));
    lines.LoadFromStream(in);
    TBytesStream out;
    lines.SaveToStream(out, TEncoding::ASCII());
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

struct Case {
    const char* name;
    std::string bytes;
    std::string written;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"relative_uri_line_and_attribute",
     "#EXTM3U\n"
     "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Русский\",URI=\"аудио/русский.m3u8\"\n"
     "#EXT-X-STREAM-INF:BANDWIDTH=1280000,AUDIO=\"a\"\n"
     "видео/высокое.m3u8\n",
     "#EXTM3U\r\n"
     "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Russkiy\","
     "URI=\"%D0%B0%D1%83%D0%B4%D0%B8%D0%BE/%D1%80%D1%83%D1%81%D1%81%D0%BA%D0%B8%D0%B9.m3u8\"\r\n"
     "#EXT-X-STREAM-INF:BANDWIDTH=1280000,AUDIO=\"a\"\r\n"
     "%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE/%D0%B2%D1%8B%D1%81%D0%BE%D0%BA%D0%BE%D0%B5.m3u8\r\n"},
    // Titles and comments stay text; an attribute that only ends in URI is no URI.
    {"titles_and_comments_spelled",
     "#EXTM3U\n#EXT-X-TARGETDURATION:10\n# Тест\n#EXTINF:10,Заголовок\nчасть 1.ts\n"
     "#EXT-X-DATERANGE:ID=\"a\",X-ASSET-URI=\"реклама.ts\"\n",
     "#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n# Test\r\n#EXTINF:10,Zagolovok\r\n%D1%87%D0%B0%D1%81%D1%82%D1%8C 1.ts\r\n"
     "#EXT-X-DATERANGE:ID=\"a\",X-ASSET-URI=\"reklama.ts\"\r\n"},
    // Web addresses as the writer has them anywhere: the host in its IDNA
    // form, the rest percent-encoded.
    {"absolute_uri_line_and_attribute",
     "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://ключ.рф/ключ\"\n#EXTINF:10,\nhttps://пример.рф/видео.ts\n",
     "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://xn--j1ac0b1a.xn--p1ai/%D0%BA%D0%BB%D1%8E%D1%87\"\r\n"
     "#EXTINF:10,\r\nhttps://xn--e1afmkfd.xn--p1ai/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE.ts\r\n"},
    // The tags may come after the first reference.
    {"tag_after_the_uri_lines", "видео.ts\n#EXT-X-ENDLIST", "%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE.ts\r\n#EXT-X-ENDLIST\r\n"},
    {"attribute_without_its_closing_quote", "#EXT-X-MAP:URI=\"начало.mp4",
     "#EXT-X-MAP:URI=\"%D0%BD%D0%B0%D1%87%D0%B0%D0%BB%D0%BE.mp4\r\n"},
    // Read as UTF-16: the percent form is still that of UTF-8; an unpaired
    // surrogate is the replacement character's.
    {"utf16_with_a_lone_surrogate", "\xFF\xFE#\0E\0X\0T\0-\0X\0-\0E\0N\0D\0L\0I\0S\0T\0\n\0\xE9\0\x00\xD8.\0t\0s\0"s,
     "#EXT-X-ENDLIST\r\n%C3%A9%EF%BF%BD.ts\r\n"},
    // No #EXT-X- tag: a plain playlist, whose local paths are text.
    {"plain_playlist_paths_spelled", "#EXTM3U\n#EXTINF:10,Тест\nвидео/высокое.m3u8\nC:\\Музыка\\песня.mp3\n",
     "#EXTM3U\r\n#EXTINF:10,Test\r\nvideo/vysokoe.m3u8\r\nC:\\Muzyka\\pesnya.mp3\r\n"},
    {"ext_x_inside_a_title_only", "#EXTINF:10,Про #EXT-X-KEY\nвидео.ts\n", "#EXTINF:10,Pro #EXT-X-KEY\r\nvideo.ts\r\n"},
    // Kana tell that the kanji of the lines around are Japanese, but not
    // from inside a reference, which goes percent-encoded.
    {"kana_in_a_plain_playlists_path_tell", "#EXTINF:-1,東京\nテレビ.mp3\n", "#EXTINF:-1,Toukyou\r\nterebi.mp3\r\n"},
    {"kana_in_a_reference_tell_nothing",
     "#EXTINF:-1,東京\nテレビ.ts\n#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"東京\",URI=\"テレビ.m3u8\"\n",
     "#EXTINF:-1,Dong Jing\r\n%E3%83%86%E3%83%AC%E3%83%93.ts\r\n"
     "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"Dong Jing\",URI=\"%E3%83%86%E3%83%AC%E3%83%93.m3u8\"\r\n"},
    {"kana_beside_a_reference_tell",
     "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"テレビ東京\",URI=\"東京.m3u8\"\n#EXTINF:-1,東京\n東京.ts\n",
     "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"terebi Toukyou\",URI=\"%E6%9D%B1%E4%BA%AC.m3u8\"\r\n"
     "#EXTINF:-1,Toukyou\r\n%E6%9D%B1%E4%BA%AC.ts\r\n"},
    {"a_line_naming_china_reads_each_line_alone",
     "#EXTINF:-1 tvg-country=\"CN\",東京\n#EXTINF:-1,テレビ東京\n#EXT-X-ENDLIST\n",
     "#EXTINF:-1 tvg-country=\"CN\",Dong Jing\r\n#EXTINF:-1,terebi Toukyou\r\n#EXT-X-ENDLIST\r\n"},
    {"plain_playlist_web_address", "https://пример.рф/видео.mp3\n",
     "https://xn--e1afmkfd.xn--p1ai/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE.mp3\r\n"},
};

class HlsUris : public testing::TestWithParam<Case> {};

TEST_P(HlsUris, WritesTheExactBytes) { EXPECT_EQ(Rewrite(GetParam().bytes), GetParam().written); }

INSTANTIATE_TEST_SUITE_P(Playlists, HlsUris, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
