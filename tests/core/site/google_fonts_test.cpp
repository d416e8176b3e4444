// The Google Fonts import against an in-process stand-in of its CSS API and file host.
#include "foundation/quarlo_error.h"
#include "site/browser_fetch.h"
#include "site/google_fonts.h"
#include "support/font_fixtures.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

struct Rule {
    std::string family = "'Open Sans'";
    std::string weight = "400";
    std::string style = "normal";
    std::string file = "regular";
    std::optional<std::string> range;
    std::string source; // replaces the src value when set
};

std::string stylesheetOf(const std::vector<Rule>& rules) {
    std::string css;
    for (const auto& rule : rules) {
        css +=
            "/* latin */\n@font-face {\n  font-family: " + rule.family + ";\n  font-style: " + rule.style +
            ";\n  font-weight: " + rule.weight + ";\n  font-display: swap;\n  src: " +
            (rule.source.empty() ? "url(https://files.test/s/" + rule.file + ".woff2) format('woff2')" : rule.source) +
            ";\n";
        if (rule.range) css += "  unicode-range: " + *rule.range + ";\n";
        css += "}\n";
    }
    return css;
}

class GoogleFontsStandIn : public ::testing::Test {
protected:
    GoogleFontsStandIn()
        : certificate(ca.issue({"fonts.test", "files.test"})), server(certificate.certificate, certificate.privateKey) {
        UrlSessionOptions sessionOptions;
        sessionOptions.caFile = ca.certificate();
        const std::string local = "127.0.0.1:" + std::to_string(server.port());
        sessionOptions.connectTo = {{"fonts.test:443", local}, {"files.test:443", local}};
        session = UrlSession::make(sessionOptions);
        options.maxRetries = 2;
        options.retryDelay = std::chrono::milliseconds(1);
        server.route("GET", "/css", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            return cssAnswer;
        });
        server.route("GET", "/s/(.*)", [this](const RecordedRequest& request) -> StandInResponse {
            const std::string name = request.path.substr(3);
            std::lock_guard lock(mutex);
            const auto found = fileAnswers.find(name);
            if (found != fileAnswers.end()) return found->second;
            return {200, {{"Content-Type", "font/woff2"}}, "wOF2 " + name};
        });
    }

    void answerCSS(std::vector<Rule> rules) {
        answerCSS(StandInResponse{200, {{"Content-Type", "text/css"}}, stylesheetOf(rules)});
    }
    void answerCSS(StandInResponse response) {
        std::lock_guard lock(mutex);
        cssAnswer = std::move(response);
    }

    FontPackage package(std::string family) {
        return runBlocking(
            GoogleFonts(session, "https://fonts.test", "files.test", options).fontPackage(std::move(family)));
    }
    std::string configMessage(std::string family) {
        const auto error = QuarloTest::thrownQuarloError([&] { package(family); });
        if (!error) return "nothing was thrown";
        EXPECT_TRUE(error->as<QuarloError::Config>()) << error->description();
        return error->description();
    }
    std::vector<RecordedRequest> requestsTo(std::string_view prefix) {
        std::vector<RecordedRequest> found;
        for (auto& request : server.requests())
            if (request.path.starts_with(prefix)) found.push_back(std::move(request));
        return found;
    }

    // Declared before the server, whose handlers use them.
    std::mutex mutex;
    std::map<std::string, StandInResponse> fileAnswers;
    StandInResponse cssAnswer;
    QuarloTest::TestCA ca;
    QuarloTest::ServerCertificate certificate;
    StandInServer server;
    std::shared_ptr<UrlSession> session;
    UploadOptions options;
};

std::vector<std::string> weightLines(const FontPackage& package) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = package.stylesheet().find("font-weight: ", at)) != std::string::npos) {
        const std::size_t end = package.stylesheet().find(';', at);
        lines.push_back(package.stylesheet().substr(at + 13, end - at - 13));
        at = end;
    }
    return lines;
}

} // namespace

TEST(GoogleFonts, MatchesWeightsAsCSSDoes) {
    const std::tuple<std::set<std::int64_t>, std::int64_t, std::optional<std::int64_t>> cases[] = {
        {{300, 700}, 400, 300},  {{300, 700}, 500, 300}, {{300, 700}, 600, 700}, {{400, 700}, 400, 400},
        {{400, 700}, 500, 400},  {{400, 700}, 600, 700}, {{600, 900}, 400, 600}, {{100}, 600, 100},
        {{}, 400, std::nullopt}, {{500}, 400, 500},      {{450, 800}, 400, 450},
    };
    for (const auto& [weights, target, expected] : cases)
        EXPECT_EQ(GoogleFonts::nearestWeight(target, weights), expected) << target;
    EXPECT_EQ(GoogleFonts::requestedWeights(),
              "100,100i,200,200i,300,300i,400,400i,500,500i,600,600i,700,700i,800,800i,900,900i");
}

TEST_F(GoogleFontsStandIn, AsksAsABrowserAndPacksTheWeightsThePagesNeed) {
    std::vector<Rule> rules;
    for (int weight = 100; weight <= 900; weight += 100) {
        rules.push_back(
            {"'Open Sans'", std::to_string(weight), "normal", "upright" + std::to_string(weight), "U+0100-024F"});
        rules.push_back(
            {"'Open Sans'", std::to_string(weight), "normal", "latin" + std::to_string(weight), "U+0000-00FF"});
    }
    rules.push_back({"\"Open Sans\"", "400", "italic", "italic400"});
    rules.push_back({"'Open Sans'", "700", "italic", "italic700"});
    rules.push_back({"'Open Sans'", "300", "oblique", "oblique300"});
    answerCSS(rules);

    const auto font = package("  Open   Sans ");
    const auto css = requestsTo("/css");
    ASSERT_EQ(css.size(), 1u);
    EXPECT_EQ(css[0].target, "/css?family=Open%20Sans:" + GoogleFonts::requestedWeights() + "&display=swap");
    EXPECT_EQ(css[0].header("User-Agent"), std::string(browserUserAgent));
    EXPECT_EQ(css[0].header("Host"), "fonts.test");

    EXPECT_EQ(font.font().family(), "Open Sans");
    // Upright 400, 500 and 600 with both ranges; italic 400 and 700 (600 matches 700).
    EXPECT_EQ(weightLines(font), (std::vector<std::string>{"400", "400", "500", "500", "600", "600", "400", "700"}));
    EXPECT_EQ(font.files().size(), 8u);
    for (const auto& file : font.files()) EXPECT_EQ(file.format, FontFormat::woff2);
    EXPECT_EQ(requestsTo("/s/").size(), 8u);
    for (const auto& request : requestsTo("/s/"))
        EXPECT_EQ(request.header("User-Agent"), std::string(browserUserAgent));
    EXPECT_EQ(font.stylesheet().find("oblique"), std::string::npos);
}

TEST_F(GoogleFontsStandIn, MakesOneFaceOfAVariableFileAndOneDownloadOfIt) {
    // A real variable font, compressed to WOFF2 here.
    QuarloTest::TempDir directory;
    const auto woff2 = QuarloTest::fileBytes(
        QuarloTest::woff2Copy(QuarloTest::interVariableFont("Inter-roman.var.ttf"), directory.path()));
    fileAnswers["variable.woff2"] =
        StandInResponse{200, {{"Content-Type", "font/woff2"}}, std::string(woff2.begin(), woff2.end())};
    answerCSS(std::vector<Rule>{{"'Inter'", "400", "normal", "variable"},
                                {"'Inter'", "500", "normal", "variable"},
                                {"'Inter'", "600", "normal", "variable"},
                                {"'Inter'", "700", "normal", "variable"}});
    const auto font = package("Inter");
    EXPECT_EQ(weightLines(font), std::vector<std::string>{"400 600"});
    ASSERT_EQ(font.files().size(), 1u);
    EXPECT_EQ(font.files()[0].data, woff2);
    EXPECT_EQ(font.files()[0].name, FontFile::contentName(woff2) + ".woff2");
    EXPECT_EQ(FontFacts::read(font.files()[0].data), (FontFacts{"Inter", {100, 900}, false}));
    EXPECT_EQ(requestsTo("/s/").size(), 1u);

    answerCSS(std::vector<Rule>{{"'Inter'", "300", "italic", "a"}, {"'Inter'", "800", "italic", "b"}});
    const auto italic = package("Inter");
    EXPECT_EQ(weightLines(italic), (std::vector<std::string>{"300", "800"}));
    EXPECT_NE(italic.stylesheet().find("font-style: italic;"), std::string::npos);
    EXPECT_EQ(italic.stylesheet().find("font-style: normal;"), std::string::npos);
}

TEST_F(GoogleFontsStandIn, ReportsWhatGoogleFontsAnswersInItsOwnWords) {
    const std::string unreadable = "Google Fonts sent a font rule that Quarlo cannot read.";
    const std::pair<std::vector<Rule>, std::string> rules[] = {
        {{{"'X'", "100 900"}}, unreadable},
        {{{"'X'", "bold"}}, unreadable},
        {{{"'X'", ""}}, unreadable},
        {{{"'X'", "400", "normal", "", std::nullopt, "url(https://elsewhere.test/a.woff2)"}}, unreadable},
        {{{"'X'", "400", "normal", "", std::nullopt, "url(http://files.test/a.woff2)"}}, unreadable},
        {{{"'X'", "400", "normal", "", std::nullopt, "url('https://files.test/a.woff2')"}}, unreadable},
        {{{"", "400"}}, "\u201C\u201D is not a font name that Quarlo can use."},
        {{}, "Google Fonts has no font files for \u201CSome Family\u201D."},
    };
    for (const auto& [css, message] : rules) {
        answerCSS(css);
        EXPECT_EQ(configMessage("Some Family"), message);
    }
    answerCSS(StandInResponse{200, {}, "@font-face { font-weight: 400; src: url(https://files.test/s/a.woff2); }"});
    EXPECT_EQ(configMessage("Some Family"), unreadable);

    EXPECT_EQ(configMessage("  ***  "), "Enter the name of a family from Google Fonts.");

    answerCSS(std::vector<Rule>{{"'X'", "400", "normal", "woff1"}});
    fileAnswers["woff1.woff2"] = StandInResponse{200, {}, "wOFF old"};
    EXPECT_EQ(configMessage("X"), "Google Fonts did not send a WOFF2 font file.");
}

TEST_F(GoogleFontsStandIn, MapsAnUnknownFamilyAndRetriesOnlyTransientAnswers) {
    answerCSS(StandInResponse{400, {}, "bad family"});
    EXPECT_EQ(configMessage("Nope Sans"), "Google Fonts has no family with the name \u201CNope Sans\u201D. Check the "
                                          "spelling and the capitals on https://fonts.google.com.");
    EXPECT_EQ(requestsTo("/css").size(), 1u);

    answerCSS(StandInResponse{503, {}, "busy"});
    auto error = QuarloTest::thrownQuarloError([&] { package("Busy Sans"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->as<QuarloError::Download>()->status, 503);
    EXPECT_EQ(error->as<QuarloError::Download>()->host, "fonts.test");
    EXPECT_EQ(requestsTo("/css").size(), 1u + 3u);

    // A font file answered with 400 is a download error, not an unknown family.
    answerCSS(std::vector<Rule>{{"'X'", "400", "normal", "gone"}});
    fileAnswers["gone.woff2"] = StandInResponse{400, {}, ""};
    error = QuarloTest::thrownQuarloError([&] { package("X"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->as<QuarloError::Download>()->host, "files.test");
    EXPECT_EQ(requestsTo("/s/gone").size(), 1u);
}

TEST(GoogleFonts, RefusesABaseAddressThatIsNoURL) {
    const GoogleFonts fonts(UrlSession::make(), "not a url");
    const auto error = QuarloTest::thrownQuarloError([&] { fonts.familyCSSAddress("X"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "\u201Cnot a url/css\u201D is not a valid URL");
}
