#include "common/date_text.h"
#include "common/formatting.h"
#include "common/upload_limit.h"

#include <QLocale>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace Quarlo;

TEST(Formatting, NumbersInTheCallersLocale) {
    const std::tuple<std::uint64_t, const char*, std::string> bytes[] = {
        {0, "en_US", "0 kB"},
        {1500, "en_US", "2 kB"},
        {2500, "en_US", "2 kB"},
        {999'999, "en_US", "1000 kB"},
        {1'000'000, "en_US", "1.0 MB"},
        {999'999'999, "en_US", "1000.0 MB"},
        {1'234'567'890, "en_US", "1.23 GB"},
        {1'234'567'890, "de_DE", "1,23 GB"},
        {5'000'000'000'000, "en_US", "5000.00 GB"},
    };
    for (const auto& [count, locale, text] : bytes) EXPECT_EQ(formatByteCount(count, locale), text) << count;

    EXPECT_EQ(formatBitRate(1'250'000, "en_US"), "10 Mbit/s");
    EXPECT_EQ(formatBitRate(125'000'000, "en_US"), "1.0 Gbit/s");
    EXPECT_EQ(formatBitRate(250'000'000, "de_DE"), "2,0 Gbit/s");

    const std::tuple<double, const char*, std::string> frameTimes[] = {
        {-3, "en_US", "0:00.00"},    {59.999, "en_US", "1:00.00"}, {65.25, "en_US", "1:05.25"},
        {3600, "en_US", "60:00.00"}, {65.25, "de_DE", "1:05,25"},  {0.5, "en_US", "0:00.50"},
    };
    for (const auto& [seconds, locale, text] : frameTimes) EXPECT_EQ(formatFrameTime(seconds, locale), text) << seconds;

    const std::tuple<double, const char*, std::string> rates[] = {
        {25, "en_US", "25 fps"},       {29.97, "en_US", "29.97 fps"}, {23.976, "en_US", "23.98 fps"},
        {29.97, "de_DE", "29,97 fps"}, {1200, "en_US", "1,200 fps"},
    };
    for (const auto& [fps, locale, text] : rates) EXPECT_EQ(formatFrameRate(fps, locale), text) << fps;
}

TEST(Formatting, DurationsAndTimeLeft) {
    const std::pair<double, std::string> durations[] = {
        {59.4, "59s"}, {59.5, "1m 00s"}, {127, "2m 07s"}, {0, "0s"}, {3725, "62m 05s"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(formatShortDuration(seconds), text) << seconds;

    const std::pair<double, std::string> left[] = {
        {9.4, "A few seconds left"}, {-4, "A few seconds left"}, {9.5, "About 10s left"},
        {11, "About 20s left"},      {89, "About 90s left"},     {90, "About 2 min left"},
        {3599, "About 60 min left"}, {3600, "About 1h 0m left"}, {7290, "About 2h 2m left"},
    };
    for (const auto& [seconds, text] : left) EXPECT_EQ(formatTimeLeft(seconds), text) << seconds;
    EXPECT_EQ(formatShortDuration(std::numeric_limits<double>::quiet_NaN()), "0s");
}

TEST(Formatting, EmbedCodeEscapesEachValue) {
    const auto address = boost::urls::parse_uri("https://watch.example.com/_embed?v=trip").value();
    EXPECT_EQ(embedCode(address, "Rock & Roll", VideoSize{1920, 1080}),
              "<iframe src=\"https://watch.example.com/_embed?v=trip\" title=\"Rock &amp; Roll\" loading=\"lazy\" "
              "allow=\"autoplay; fullscreen; picture-in-picture\" "
              "style=\"display:block;width:100%;aspect-ratio:1920/1080;border:0\" allowfullscreen></iframe>");
    for (const auto& size : {std::optional<VideoSize>{}, std::optional<VideoSize>{VideoSize{0, 1080}}}) {
        const auto code = embedCode(address, "a \"b\" <c>", size);
        EXPECT_NE(code.find("aspect-ratio:16/9"), std::string::npos);
        EXPECT_NE(code.find("title=\"a &quot;b&quot; &lt;c&gt;\""), std::string::npos) << code;
    }
}

TEST(Formatting, SlugsAndVersions) {
    const std::pair<const char*, const char*> slugs[] = {
        {"Crème Brûlée 2024!", "creme-brulee-2024"}, {"Straße", "stra-e"}, {"!!!", ""},
        {"  Hello,  World  ", "hello-world"},        {"Ärger", "arger"},   {"\uFF11\uFF12", "12"},
    };
    for (const auto& [text, slug] : slugs) EXPECT_EQ(makeSlug(text), slug) << text;

    const std::tuple<std::optional<std::string>, const char*, bool> versions[] = {
        {std::nullopt, "1.0", true}, {"1.0", "1.0", false},
        {"1.0", "1.0.1", true},      {"1.10", "1.9", false},
        {" 1.2 ", "1.3", true},      {"1.2", "1.2.0", false},
        {"1.99.99", "2", true},      {"1.2.3-beta", "1.2.1", true},
        {"+1..2", "1.2", false},     {"99999999999999999999", "1", true},
    };
    for (const auto& [version, reference, older] : versions)
        EXPECT_EQ(versionIsOlder(version, reference), older) << version.value_or("none") << " vs " << reference;
}

TEST(Formatting, ResolutionChoicesFollowTheLadder) {
    std::vector<int> heights;
    for (const auto& choice : videoResolutionChoices()) heights.push_back(choice.height);
    EXPECT_EQ(heights, (std::vector<int>{2160, 1080, 720, 480, 360}));
}

TEST(UploadLimit, JsonAndLabels) {
    EXPECT_EQ(UploadLimit::megabitsPerSecond(50).toJson(), boost::json::value(50));
    EXPECT_EQ(UploadLimit::unlimited().toJson(), boost::json::value(0));
    const std::pair<boost::json::value, UploadLimit> reads[] = {
        {50, UploadLimit::megabitsPerSecond(50)},
        {0, UploadLimit::unlimited()},
        {-5, UploadLimit::unlimited()},
        {1, UploadLimit::megabitsPerSecond(1)},
    };
    for (const auto& [json, limit] : reads) EXPECT_EQ(UploadLimit::fromJson(json), limit) << json;
    EXPECT_ANY_THROW(UploadLimit::fromJson(boost::json::value("50")));
    EXPECT_EQ(UploadLimit::megabitsPerSecond(250).label(), "250 Mbit/s");
    // The number follows the user's locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(UploadLimit::megabitsPerSecond(2500).label(), "2.500 Mbit/s");
    QLocale::setDefault(before);
    EXPECT_EQ(UploadLimit::unlimited().label(), "Unlimited");
    EXPECT_EQ(UploadLimit::megabitsPerSecond(8).bytesPerSecond(), 1'000'000u);
    EXPECT_EQ(UploadLimit::unlimited().bytesPerSecond(), 0u);
    EXPECT_EQ(UploadLimit::choices().size(), 6u);

    EXPECT_EQ(UploadTuning::fromJson(boost::json::object{}), UploadTuning{});
    EXPECT_EQ(UploadTuning::fromJson(boost::json::parse(R"({"parallelUploads":3,"partSize":16})")),
              (UploadTuning{ParallelUploads::eight, UploadPartSize::mib16}));
    EXPECT_EQ(UploadTuning::fromJson(boost::json::parse(R"({"parallelUploads":2,"partSize":64})")),
              (UploadTuning{ParallelUploads::two, UploadPartSize::mib32}));
    EXPECT_ANY_THROW(UploadTuning::fromJson(boost::json::array{}));
    EXPECT_EQ(UploadTuning{}.toJson(), boost::json::parse(R"({"parallelUploads":8,"partSize":32})"));
    EXPECT_EQ(label(UploadPartSize::mib5), "5 MiB");
    EXPECT_EQ(UploadTuning{}.partSizeBytes(), 32u * 1024 * 1024);
}

TEST(Formatting, DatesPercentsAndLanguagesInTheUsersLocale) {
    using namespace std::chrono;
    // Noon in UTC is the same day in every time zone the tests run in.
    const auto day = sys_days{March / 3 / 2025} + 12h;
    const QLocale before;
    const std::tuple<const char*, std::string, std::string, std::string, std::string> locales[] = {
        {"en_US", "Mar 3, 2025", "46%", "French", "Portuguese (Brazil)"},
        {"en_GB", "3 Mar 2025", "46%", "French", "Portuguese (Brazil)"},
        {"de_DE", "3. M\u00E4rz 2025", "46\u00A0%", "Franz\u00F6sisch", "Portugiesisch (Brasilien)"},
        {"tr_TR", "3 Mar 2025", "%46", "Frans\u0131zca", "Portekizce (Brezilya)"},
    };
    for (const auto& [name, date, percent, french, brazilian] : locales) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(abbreviatedDate(day).toStdString(), date) << name;
        // The time follows the date as the locale joins them, in hours and minutes.
        EXPECT_TRUE(abbreviatedDateTime(day).startsWith(QString::fromStdString(date))) << name;
        EXPECT_FALSE(abbreviatedDateTime(day).contains(QStringLiteral(":00:00"))) << name;
        EXPECT_EQ(formatPercent(0.456, currentLocaleName()), percent) << name;
        EXPECT_EQ(languageDisplayName("fr", currentLocaleName()), french) << name;
        EXPECT_EQ(languageDisplayName("pt-BR", currentLocaleName()), brazilian) << name;
    }
    QLocale::setDefault(before);
    EXPECT_EQ(languageDisplayName("zz-not-a-code!", "en_US"), "zz-not-a-code!");
    // One digit after the point, a half rounded up.
    EXPECT_EQ(formatDecimal(62.25, 0, 1, "en_US"), "62.3");
    EXPECT_EQ(formatDecimal(3725.04, 0, 1, "de_DE"), "3.725");
}
