// Folder names: validity, names from titles and file names, variants and the random suffix.
#include "library/naming.h"

#include <gtest/gtest.h>

#include <map>

using namespace QuarloCore;

TEST(Naming, TellsValidFolderNames) {
    for (const char* name :
         {"", "-intro", "intro-", "my--video", "My-Video", "my video", "my_video", "vid\u00E9o", "a.b", "_quarlo"})
        EXPECT_FALSE(Naming::isValidFolderName(name)) << name;
    for (const char* name : {"a", "0", "2024-recap", "a-b-c"}) EXPECT_TRUE(Naming::isValidFolderName(name)) << name;
    // One bound for every path: 200 characters take, 201 do not.
    EXPECT_TRUE(Naming::isValidFolderName(std::string(Naming::maxFolderNameLength, 'a')));
    EXPECT_FALSE(Naming::isValidFolderName(std::string(Naming::maxFolderNameLength + 1, 'a')));
    EXPECT_EQ(Naming::folderNameProblem(std::string(100'000, 'a')),
              "The folder name \u201C" + std::string(40, 'a') +
                  "\u2026\u201D is too long: a folder name has at most 200 "
                  "characters.");
    EXPECT_EQ(Naming::folderNameProblem("a"), std::nullopt);
}

TEST(Naming, QuotesTheBeginningOfALongTextInWholeCharacters) {
    EXPECT_EQ(Naming::quotedBeginning(std::string(40, 'a')), std::string(40, 'a'));
    EXPECT_EQ(Naming::quotedBeginning(std::string(39, 'a') + "\u00E9\u00E9"), std::string(39, 'a') + "\u2026");
}

TEST(Naming, MakesFolderNamesFromTitles) {
    const std::pair<std::string, std::string> cases[] = {
        {"Café Crème", "cafe-creme"},
        {"Cafe\u0301 Cre\u0300me", "cafe-creme"}, // combining marks compose first
        {"Ünïcödé Straße", "unicode-strasse"},
        {"Ærøskøbing Œuvre", "aeroskobing-oeuvre"},
        {"Łódź", "lodz"},
        {"ÉTÉ ØRE", "ete-ore"},
        {"ﬁne ﬂow", "ne-ow"}, // ligature scalars outside the folding table separate words
        {"Þór ðe", "thor-de"},
        {"Don't Stop", "don-t-stop"},
        {"2024: The Year", "2024-the-year"},
        {"  --Hello,   World!!  ", "hello-world"},
        {"4K Video", "4k-video"},
        {"日本語のタイトル", "video"},
        {"?!…", "video"},
        {"", "video"},
        {"Party 🎉 Time", "party-time"},
        {"İstanbul", "stanbul"},
        {"ăsta ş ő", "sta"},
    };
    for (const auto& [title, name] : cases) {
        EXPECT_EQ(Naming::folderNameForTitle(title), name) << title;
        EXPECT_TRUE(Naming::isValidFolderName(Naming::folderNameForTitle(title))) << title;
    }
}

TEST(Naming, CutsLongNamesAfterAWholeWord) {
    std::string title;
    for (int i = 0; i < 100; ++i) title += "harbour walk ";
    const std::string name = Naming::folderNameForTitle(title);
    EXPECT_LE(name.size(), Naming::maxMadeNameLength);
    EXPECT_GT(name.size(), Naming::maxMadeNameLength - 8);
    EXPECT_TRUE(Naming::isValidFolderName(name)) << name;
    const std::string last = name.substr(name.rfind('-') + 1);
    EXPECT_TRUE(last == "harbour" || last == "walk") << name;
    // One endless word is cut at the limit; file names follow the same rule.
    EXPECT_EQ(Naming::folderNameForTitle(std::string(100000, 'x')), std::string(Naming::maxMadeNameLength, 'x'));
    EXPECT_EQ(Naming::folderNameForFile(std::string(5000, 'y') + ".mov"), std::string(Naming::maxMadeNameLength, 'y'));
}

TEST(Naming, MakesFolderNamesAndTitlesFromFileNames) {
    struct Case {
        std::string file, folder, title;
    };
    const Case cases[] = {
        {"My Movie 1080p.mp4", "my-movie", "My Movie 1080p"},
        {"Trip_4K_HDR.mov", "trip-hdr", "Trip 4K HDR"},
        {"Talk 2160P UHD.MOV", "talk", "Talk 2160P UHD"},
        {"clip 1920x1080.mov", "clip", "clip 1920x1080"},
        {"x264 test.mp4", "x264-test", "x264 test"},
        {"Concert 720p 60fps.mkv", "concert-60fps", "Concert 720p 60fps"},
        {"1080p.mp4", "video", "1080p"},
        {"HD.mov", "video", "HD"},
        {"final.cut.take3.mov", "final-cut-take3", "final cut take3"},
        {"archive.tar.gz", "archive-tar", "archive tar"},
        {"movie.final-edit", "movie-final-edit", "movie final-edit"},
        {"video.abcdef", "video-abcdef", "video abcdef"},
        {".mp4", "mp4", "mp4"},
        {"name.", "name", "name"},
        {"interview 576i 1080I.mts", "interview", "interview 576i 1080I"},
        {"__Intro__ -- Take 2__.m4v", "intro-take-2", "Intro -- Take 2"},
        {"Été\u2003à\u00A0Paris.mov", "ete-a-paris", "Été à Paris"},
        {"clip.mp\u00E9", "clip-mpe", "clip mp\u00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Naming::folderNameForFile(c.file), c.folder) << c.file;
        EXPECT_EQ(Naming::titleForFile(c.file), c.title) << c.file;
    }
}

TEST(Naming, NumbersAndSuffixesNames) {
    EXPECT_EQ(Naming::numbered("name", 0), "name");
    EXPECT_EQ(Naming::numbered("name", 1), "name-1");
    EXPECT_EQ(Naming::numbered("name", 12), "name-12");
    EXPECT_EQ(Naming::numbered("name", 999), "name-999");
    EXPECT_EQ(Naming::suffixed("name", "ab12cd34"), "name-ab12cd34");
    EXPECT_EQ(Naming::suffixedFolderName("Café Crème", "ab12cd34"), "cafe-creme-ab12cd34");
}

TEST(Naming, DrawsRandomSuffixesFromTheWholeAlphabet) {
    std::map<char, int> counts;
    for (int i = 0; i < 2000; ++i) {
        const auto suffix = Naming::randomSuffix();
        ASSERT_EQ(suffix.size(), Naming::suffixLength);
        for (char c : suffix) {
            ASSERT_NE(Naming::suffixAlphabet.find(c), std::string_view::npos) << suffix;
            ++counts[c];
        }
        EXPECT_TRUE(Naming::isValidFolderName(Naming::suffixed("my-video", suffix)));
    }
    // 16,000 draws over 36 characters: about 444 each; every character turns up often.
    ASSERT_EQ(counts.size(), 36u);
    for (const auto& [c, count] : counts) EXPECT_GT(count, 300) << c;
}

TEST(Naming, FoldsTheTableLettersOnly) {
    EXPECT_EQ(Naming::foldLetter(U'\u00E6'), "ae");
    EXPECT_EQ(Naming::foldLetter(U'\u00DF'), "ss");
    EXPECT_EQ(Naming::foldLetter(U'\u00FE'), "th");
    EXPECT_EQ(Naming::foldLetter(U'\u0153'), "oe");
    for (char32_t other : {U'\u00F7', U'\u0103', U'\u0105', U'\u011F', U'\u0131', U'\u015F', U'\u0151', U'\u0171',
                           U'\u014B', U'a', U'\u00C9'})
        EXPECT_EQ(Naming::foldLetter(other), std::nullopt) << static_cast<std::uint32_t>(other);
    EXPECT_EQ(Naming::dropWords().size(), 10u);
}
