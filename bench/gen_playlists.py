#!/usr/bin/env python3
"""Writes the benchmark's playlists into OUTDIR: extended M3U as media players
save it, from a fixed seed, so every machine measures the same bytes.

  ascii.m3u     ~100 MB UTF-8 without a mark, under 0.5% non-ASCII bytes, CR LF
  nonascii.m3u  ~100 MB UTF-8 without a mark, about 10% non-ASCII bytes, LF
  utf16le.m3u   ~50 MB UTF-16 LE with its FF FE mark, CR LF
  chinese.m3u   ~50 MB UTF-8, Chinese titles and paths, LF
  cyrillic.m3u  ~50 MB UTF-8, Russian titles and paths, LF
  small/NNNNN.m3u  10,000 files of about 5 KB, LF and CR LF by turns
"""
import os
import random
import sys

MB = 1000 * 1000

ADJECTIVES = ("Midnight Silver Electric Velvet Broken Golden Northern Paper "
              "Crimson Hollow Neon Wild Quiet Lost Iron Blue Burning Static "
              "Glass Lonely Modern Secret Distant Empty").split()
NOUNS = ("Owls Harbour Lights Engines Rivers Machines Kids Wolves Gardens "
         "Signals Parade Tides Ghosts Horses Satellites Sparrows Echoes "
         "Strangers Mirrors Pilots Hearts Foxes").split()
FIRST = ("Anna James Maria David Laura Peter Sofia Tom Elena Mark Nina Paul "
         "Grace Oscar Ruby Leo Clara Sam").split()
LAST = ("Miller Novak Brooks Hayes Walker Reed Jensen Carter Lind Moreau "
        "Fisher Grant Quinn Shaw Porter Ellis").split()
WORDS = ("Love Night Song Heart Road Summer Rain Dream Fire Home Light Time "
         "Away Again Forever Dance Stars Down Tonight River Shadow Gold Echo "
         "Morning Ocean Letter Window City Sunday Highway Winter Run Alone "
         "Waiting Stay Wonder Falling Tomorrow").split()
SUFFIXES = ("", "", "", "", "", " (Live)", " (Remix)", " (Acoustic)",
            " (Radio Edit)", " - Remastered 2011", " (feat. Nina Reed)")

# Non-ASCII as it shows up in real tags: accents, typographic quotes and
# dashes, ellipses, Cyrillic and CJK names.
FOREIGN = ("Café Élan Über Niño Straße Señor Mötley Björk Rós Beyoncé Héroes "
           "Dvořák Åsa Jürgen Zoë Mañana Crème Brûlée Garçon Fräulein Søren "
           "Łódź Ça Déjà Vú Für Größe Müller Ñandú Corazón Été "
           "Кино Звезда Мумий Тролль Ночь Город Любовь Весна Москва "
           "坂本龍一 東京 夜明け 月光 愛 さくら 雨の日 北京 "
           "“Live” “Demo” – … Waiting… Part–II").split()


# Playlists of one language: most letters are neither ASCII nor Latin.
CHINESE_ARTISTS = ("周杰伦 王菲 邓紫棋 林俊杰 陈奕迅 张学友 五月天 蔡依林 李荣浩 "
                   "孙燕姿 刘德华 莫文蔚").split()
CHINESE_WORDS = ("爱 夜 歌 心 路 夏天 雨 梦 火 家 光 时间 远方 再见 永远 跳舞 星星 "
                 "今晚 河 影子 金 回声 早晨 海洋 信 窗 城市 星期天 公路 冬天 奔跑 "
                 "孤独 等待 留下 奇迹 明天").split()
RUSSIAN_ARTISTS = ("Кино Алиса Сплин Звери Ленинград Земфира Мумий-Тролль "
                   "Агата-Кристи Наутилус ДДТ Браво Чайф").split()
RUSSIAN_WORDS = ("Любовь Ночь Песня Сердце Дорога Лето Дождь Мечта Огонь Дом "
                 "Свет Время Далеко Снова Навсегда Танец Звёзды Сегодня Река "
                 "Тень Золото Эхо Утро Океан Письмо Окно Город Воскресенье Зима "
                 "Бег Один Жду Останься").split()


def native(path, seed, artists, words, gap, size):
    """Entries in one language's words, joined by gap, until size bytes."""
    rng = random.Random(seed)
    chunks = ["#EXTM3U\n"]
    total = len(chunks[0])
    while total < size:
        artist = rng.choice(artists)
        album = gap.join(rng.choice(words) for _ in range(rng.randint(1, 3)))
        title = gap.join(rng.choice(words) for _ in range(rng.randint(1, 4)))
        text = "#EXTINF:%d,%s - %s\n/music/%s/%s/%02d %s.mp3\n" % (
            rng.randint(95, 540), artist, title, artist, album,
            rng.randint(1, 18), title)
        chunks.append(text)
        total += len(text.encode("utf-8"))
    data = "".join(chunks).encode("utf-8")
    write(path, data)
    print("  %-13s %6.1f MB, %.2f%% non-ASCII UTF-8 bytes"
          % (os.path.basename(path), len(data) / MB,
             100.0 * (len(data) - len(data.decode("utf-8").encode("ascii", "ignore"))) / len(data)))


class Mix:
    """Picks ASCII or non-ASCII words so that the output keeps close to a
    share of non-ASCII UTF-8 bytes, while staying random in detail."""

    def __init__(self, seed, share):
        self.rng = random.Random(seed)
        self.share = share
        self.total = 0
        self.foreign = 0

    def word(self, pool):
        if self.foreign < self.share * self.total and self.rng.random() < 0.5:
            return self.rng.choice(FOREIGN)
        return self.rng.choice(pool)

    def artist(self):
        form = self.rng.randrange(3)
        if form == 0:
            return "The %s %s" % (self.word(ADJECTIVES), self.word(NOUNS))
        if form == 1:
            return "%s %s" % (self.word(FIRST), self.word(LAST))
        return "%s %s" % (self.word(ADJECTIVES), self.word(NOUNS))

    def title(self, count):
        return " ".join(self.word(WORDS) for _ in range(count))

    def entry(self, windows, eol):
        rng = self.rng
        artist = self.artist()
        album = self.title(rng.randint(1, 3))
        if rng.random() < 0.3:
            album += " (%d)" % rng.randint(1965, 2023)
        title = self.title(rng.randint(1, 4)) + rng.choice(SUFFIXES)
        track = rng.randint(1, 18)
        secs = rng.randint(95, 540)
        if windows:
            path = "D:\\Music\\%s\\%s\\%02d %s.mp3" % (artist, album, track, title)
        else:
            path = "/music/%s/%s/%02d %s.mp3" % (artist, album, track, title)
        text = "#EXTINF:%d,%s - %s%s%s%s" % (secs, artist, title, eol, path, eol)
        utf8 = text.encode("utf-8")
        self.total += len(utf8)
        self.foreign += len(utf8) - len(utf8.decode("ascii", "ignore"))
        return text


def playlist(mix, size, windows, eol):
    """Entries until the UTF-8 size reaches size, as a list of str chunks."""
    chunks = ["#EXTM3U" + eol]
    mix.total += len(chunks[0])
    while mix.total < size:
        chunks.append(mix.entry(windows, eol))
    return chunks


def write(path, data):
    # Written aside and renamed, so a generation cut short is never reused.
    partial = path + ".partial"
    with open(partial, "wb") as f:
        f.write(data)
    os.replace(partial, path)


def big(path, seed, share, size, windows, eol, encoding, mark=b""):
    mix = Mix(seed, share)
    text = "".join(playlist(mix, size, windows, eol))
    write(path, mark + text.encode(encoding))
    print("  %-13s %6.1f MB, %.2f%% non-ASCII UTF-8 bytes"
          % (os.path.basename(path), os.path.getsize(path) / MB,
             100.0 * mix.foreign / mix.total))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_playlists.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "small"), exist_ok=True)

    big(os.path.join(out, "ascii.m3u"), 1, 0.003, 100 * MB, True, "\r\n", "utf-8")
    big(os.path.join(out, "nonascii.m3u"), 2, 0.10, 100 * MB, False, "\n", "utf-8")
    # UTF-16 doubles the bytes, so 25 MB of text gives the ~50 MB file.
    big(os.path.join(out, "utf16le.m3u"), 3, 0.03, 25 * MB, True, "\r\n",
        "utf-16-le", b"\xff\xfe")

    native(os.path.join(out, "chinese.m3u"), 5, CHINESE_ARTISTS, CHINESE_WORDS, "", 50 * MB)
    native(os.path.join(out, "cyrillic.m3u"), 6, RUSSIAN_ARTISTS, RUSSIAN_WORDS, " ", 50 * MB)

    mix = Mix(4, 0.02)
    for i in range(10000):
        windows = i % 2 == 1
        mix.total = mix.foreign = 0
        text = "".join(playlist(mix, 5000, windows, "\r\n" if windows else "\n"))
        write(os.path.join(out, "small", "%05d.m3u" % i), text.encode("utf-8"))
    print("  small/        10,000 files of about 5 KB")


if __name__ == "__main__":
    main()
