// Pasted stylesheet links, and the reading of a stylesheet with its imports against an HTTPS
// stand-in.
#include "foundation/quarlo_error.h"
#include "site/browser_fetch.h"
#include "site/stylesheet_links.h"
#include "support/stand_in_server.h"
#include "support/test_ca.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

std::string configMessage(auto f) {
    const auto error = QuarloTest::thrownQuarloError(f);
    if (!error) return "nothing was thrown";
    EXPECT_TRUE(error->template as<QuarloError::Config>()) << error->description();
    return error->description();
}

const std::string notAnAddress = "\u201D is not the address of a stylesheet. Use an address that starts with https://.";

class StylesheetStandIn : public ::testing::Test {
protected:
    // One server answers for the stylesheets' host and for a file host that redirections lead to.
    StylesheetStandIn()
        : certificate(ca.issue({"css.test", "files.test"})), server(certificate.certificate, certificate.privateKey) {
        UrlSessionOptions sessionOptions;
        sessionOptions.caFile = ca.certificate();
        sessionOptions.connectTo = {{"css.test:443", "127.0.0.1:" + std::to_string(server.port())},
                                    {"files.test:443", "127.0.0.1:" + std::to_string(server.port())}};
        session = UrlSession::make(sessionOptions);
        server.route("GET", "/(.*)", [this](const RecordedRequest& request) -> StandInResponse {
            std::lock_guard lock(mutex);
            const auto found = sheets.find(request.path);
            if (found == sheets.end()) return {404, {}, "not found"};
            return found->second;
        });
    }

    void redirect(const std::string& path, std::string location) {
        std::lock_guard lock(mutex);
        sheets[path] = StandInResponse{302, {{"Location", std::move(location)}}, "moved"};
    }
    void serve(const std::string& path, std::string css, std::string type = "text/css; charset=utf-8") {
        std::lock_guard lock(mutex);
        sheets[path] = StandInResponse{200,
                                       type.empty() ? decltype(StandInResponse::headers){}
                                                    : decltype(StandInResponse::headers){{"Content-Type", type}},
                                       std::move(css)};
    }
    SiteStylesheet read(std::string address) {
        UploadOptions options;
        options.maxRetries = 1;
        options.retryDelay = std::chrono::milliseconds(1);
        return runBlocking(StylesheetReader(session, options).read(std::move(address)));
    }
    std::size_t requestsFor(const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }

    std::mutex mutex;
    std::map<std::string, StandInResponse> sheets;
    QuarloTest::TestCA ca;
    QuarloTest::ServerCertificate certificate;
    StandInServer server;
    std::shared_ptr<UrlSession> session;
};

} // namespace

TEST(StylesheetLinks, FindsTheAddressesInPastedText) {
    using List = std::vector<std::string>;
    const std::pair<std::string, List> cases[] = {
        {R"(<link rel="stylesheet" href="https://fonts.example.com/css?family=A&amp;display=swap">)",
         {"https://fonts.example.com/css?family=A&display=swap"}},
        {R"(<link rel="preload" href="https://a.example.com/x.css"><link rel=icon href="https://a.example.com/i.css">)"
         R"(<link rel="stylesheet" href="https://b.example.com/y.css">)",
         {"https://b.example.com/y.css"}},
        {R"(<LINK REL='Alternate Stylesheet' HREF='https://a.example.com/alt.css'>)",
         {"https://a.example.com/alt.css"}},
        {"<link href=https://a.example.com/1.css rel=stylesheet>\n<link rel=\"stylesheet\" href=\"https://a.example.com/2.css\">"
         "<style>@import url('https://b.example.com/3.css');</style>",
         {"https://a.example.com/1.css", "https://a.example.com/2.css", "https://b.example.com/3.css"}},
        {"@import \"https://b.example.com/3.css\"; @import https://b.example.com/3.css;",
         {"https://b.example.com/3.css"}},
        {"  https://a.example.com/x.css  ", {"https://a.example.com/x.css"}},
        {"https://a.example.com/x.css\nhttps://b.example.com/y.css\thttps://a.example.com/x.css",
         {"https://a.example.com/x.css", "https://b.example.com/y.css"}},
        {R"(<script src="https://a.example.com/x.js"></script><link rel="stylesheet" href="https://a.example.com/x.css">)",
         {"https://a.example.com/x.css"}},
        // The first attribute whose name ends in href wins.
        {R"(<link rel="stylesheet" data-href="https://a.example.com/data.css" href="https://a.example.com/x.css">)",
         {"https://a.example.com/data.css"}},
    };
    for (const auto& [text, addresses] : cases) EXPECT_EQ(StylesheetLinks::addresses(text), addresses) << text;
}

TEST(StylesheetLinks, ReadsPastedLinksThatNeverCloseInOnePass) {
    std::string text =
        R"(<link rel="stylesheet" href="https://a.example.com/x.css"><LINK)"
        "\n"
        R"(rel=stylesheet href=https://a.example.com/y.css><linked rel=stylesheet href=https://a.example.com/no.css>)"
        R"(<link_ rel=stylesheet href=https://a.example.com/no.css><linké rel=stylesheet href=https://a.example.com/no.css>)";
    while (text.size() < 2'000'000) text += "<link rel=stylesheet href=https://a.example.com/z.css ";
    EXPECT_EQ(StylesheetLinks::linkAddresses(text),
              (std::vector<std::string>{"https://a.example.com/x.css", "https://a.example.com/y.css"}));
}

TEST(StylesheetLinks, RefusesScriptsAndAddressesThatCouldBreakOutOfTheElement) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(<script src="https://a.example.com/x.js"></script>)",
         "Quarlo does not load scripts on the pages. Paste the <link> element of a stylesheet, or its address."},
        {"<SCRIPT>alert(1)</SCRIPT>",
         "Quarlo does not load scripts on the pages. Paste the <link> element of a stylesheet, or its address."},
        {"", "Paste the <link> element of a stylesheet, or its address."},
        {" \n\t\u2003", "Paste the <link> element of a stylesheet, or its address."},
        {R"(<link rel="stylesheet" href="http://a.example.com/x.css">)",
         "\u201Chttp://a.example.com/x.css" + notAnAddress},
        {R"(<link rel="stylesheet" href="/x.css">)", "\u201C/x.css" + notAnAddress},
        {R"(<link rel="stylesheet" href="//a.example.com/x.css">)", "\u201C//a.example.com/x.css" + notAnAddress},
        {"javascript:alert(1)", "\u201Cjavascript:alert(1)" + notAnAddress},
        {R"(https://a.example.com/x.css"><b>)", "\u201Chttps://a.example.com/x.css\"><b>" + notAnAddress},
        {"https://a.example.com/x.css'", "\u201Chttps://a.example.com/x.css'" + notAnAddress},
        {"https://user@a.example.com/x.css", "\u201Chttps://user@a.example.com/x.css" + notAnAddress},
        {"https://a_b.example.com/x.css", "\u201Chttps://a_b.example.com/x.css" + notAnAddress},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(configMessage([&] { StylesheetLinks::addresses(text); }), message) << text;
}

TEST(StylesheetLinks, ResolvesReferencesAndFindsOrigins) {
    const auto found = StylesheetLinks::references(
        "/* @import url(https://hidden.example.com/x.css); url(https://hidden.example.com/y.png) */\n"
        "@import url(\"more.css\");\n@import 'http://plain.example.com/z.css';\n"
        "@font-face { font-family: 'Inter'; src: url(https://files.example.com/i.woff2); }\n"
        "@font-face{font-family:\"Inter\";src:url( ../f/j.woff2 )}\n"
        "@font-face { font-family: Way Too Long A Family Name That Goes On And On And On And On Beyond Sixty-Four; }\n"
        "@font-face { font-family: Bad!Name; }\n"
        "body { font-family: 'Not A Face'; background: url(data:image/png;base64,AAAA); }",
        "https://css.example.com/a/main.css");
    EXPECT_EQ(found.imports, std::vector<std::string>{"https://css.example.com/a/more.css"});
    EXPECT_EQ(found.references,
              (std::vector<std::string>{"https://files.example.com/i.woff2", "https://css.example.com/f/j.woff2"}));
    EXPECT_EQ(found.families, (std::vector<std::string>{"Inter", "Inter"}));

    EXPECT_EQ(StylesheetReader::origin("https://CSS.Example.com:443/x.css"), "https://css.example.com:443");
    EXPECT_EQ(StylesheetReader::origin("https://css.example.com/x.css"), "https://css.example.com");
    EXPECT_EQ(StylesheetReader::origin("http://css.example.com/x.css"), std::nullopt);
    EXPECT_EQ(StylesheetLinks::resolve("data:font/woff2;base64,AA", "https://css.example.com/"), std::nullopt);
}

TEST(StylesheetLinks, ReadsTheFirstFamilyOfEachFontFaceRule) {
    using List = std::vector<std::string>;
    const std::pair<std::string, List> cases[] = {
        {"@font-face { src: url(x.woff2) } @font-face { font-family: A }", {"A"}},
        {"@font-face { font-family B; font-family: C; font-family: D }", {"C"}},
        {"@FONT-FACE\n{FONT-FAMILY :\tE}", {"E"}},
        {"@font-face x { font-family: F }", {}},
        {"@font-face { } font-family: G;", {}},
        {"@font-face @font-face { font-family: H; } @font-face { font-family: I", {"H", "I"}},
        {"/* @font-face { font-family: J } */ @font-face /* x */ { font-family: K }", {"K"}},
    };
    for (const auto& [css, families] : cases)
        EXPECT_EQ(StylesheetLinks::references(css, "https://css.example.com/").families, families) << css;
}

TEST(StylesheetLinks, ReadsUnclosedCommentsReferencesAndRulesInOnePass) {
    const auto repeated = [](std::string_view part) {
        std::string text;
        while (text.size() < 2'000'000) text += part;
        return text;
    };
    // Each construct that never closes, many times over: what follows the last close is not read.
    const std::string heads[] = {"/* ", "url(", "@import ", "@font-face{", "@font-face{ font-family:;"};
    for (const auto& head : heads) {
        const auto found = StylesheetLinks::references(
            "@font-face { font-family: A } b { background: url(https://a.example.com/b.png) }" + repeated(head),
            "https://css.example.com/");
        EXPECT_EQ(found.families, std::vector<std::string>{"A"}) << head;
        EXPECT_EQ(found.references, std::vector<std::string>{"https://a.example.com/b.png"}) << head;
    }
}

TEST_F(StylesheetStandIn, ReadsImportsBreadthFirstOnceEachAndSkipsTheOnesThatFail) {
    serve("/main.css", "@import url(a.css);\n@import 'https://css.test/missing.css';\n@import url(page.css);\n"
                       "/* @import url(https://hidden.test/x.css); */\n"
                       "@font-face { font-family: 'Inter'; src: url(https://fonts.cdn.test/i.woff2); }\n"
                       "@font-face { font-family: Inter; src: url(data:font/woff2;base64,AA); }\n");
    serve(
        "/a.css",
        "@import url(main.css);\n@font-face { font-family: \"Other Family\"; src: url(https://cdn2.test:8443/o.woff2); }");
    serve("/page.css", "<html></html>", "Text/HTML; charset=UTF-8");
    const auto stylesheet = read("https://css.test/main.css");
    EXPECT_EQ(stylesheet.url(), "https://css.test/main.css");
    EXPECT_EQ(stylesheet.origins(),
              (std::vector<std::string>{"https://css.test", "https://fonts.cdn.test", "https://cdn2.test:8443"}));
    EXPECT_EQ(stylesheet.families(), (std::vector<std::string>{"Inter", "Other Family"}));
    EXPECT_EQ(requestsFor("/main.css"), 1u);
    EXPECT_EQ(requestsFor("/a.css"), 1u);
    EXPECT_EQ(requestsFor("/missing.css"), 1u);
    EXPECT_EQ(requestsFor("/page.css"), 1u);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("User-Agent"), std::string(browserUserAgent));
}

TEST_F(StylesheetStandIn, FetchesNoMoreOnceMoreThanSixteenAddressesAreKnown) {
    std::string many;
    for (int index = 0; index < 20; ++index)
        many += "@import url(https://imports" + std::to_string(index) + ".test/x.css);\n";
    serve("/many.css", many);
    const auto stylesheet = read("https://css.test/many.css");
    EXPECT_EQ(stylesheet.origins().size(), 21u);
    EXPECT_EQ(server.requests().size(), 1u);

    std::string fifteen;
    for (int index = 0; index < 15; ++index) {
        fifteen += "@import url(/i" + std::to_string(index) + ".css);\n";
        serve("/i" + std::to_string(index) + ".css", "@font-face { font-family: F" + std::to_string(index) + "; }");
    }
    serve("/fifteen.css", fifteen, "");
    EXPECT_EQ(read("https://css.test/fifteen.css").families().size(), 15u);
    EXPECT_EQ(server.requests().size(), 1u + 16u);
}

TEST_F(StylesheetStandIn, RefusesAStylesheetLargerThanFourMegabytesAndSkipsSuchAnImport) {
    const std::string large =
        "@font-face { font-family: Large; }" + std::string(StylesheetReader::maxStylesheetBytes, ' ');
    serve("/large.css", large);
    serve("/imports.css", "@import url(large.css);\n@font-face { font-family: Small; }");
    EXPECT_EQ(configMessage([&] { read("https://css.test/large.css"); }),
              "\u201Chttps://css.test/large.css\u201D is larger than 4 MB, too large for a stylesheet.");
    EXPECT_EQ(read("https://css.test/imports.css").families(), std::vector<std::string>{"Small"});
    serve("/fits.css", large.substr(large.size() - StylesheetReader::maxStylesheetBytes));
    EXPECT_EQ(read("https://css.test/fits.css").families(), std::vector<std::string>{});
}

TEST_F(StylesheetStandIn, FollowsRedirectionsToAnotherHostAndNamesTheFirstHostInItsErrors) {
    redirect("/moved.css", "https://files.test/sheets/moved.css");
    serve("/sheets/moved.css", "@font-face { font-family: Moved; }");
    EXPECT_EQ(read("https://css.test/moved.css").families(), std::vector<std::string>{"Moved"});

    redirect("/gone.css", "https://files.test/sheets/gone.css");
    const auto error = QuarloTest::thrownQuarloError([&] { read("https://css.test/gone.css"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error->as<QuarloError::Download>(), (QuarloError::Download{"css.test", 404}));
    // Never from https to http.
    redirect("/plain.css", "http://files.test/sheets/moved.css");
    EXPECT_THROW(read("https://css.test/plain.css"), UrlError);
    EXPECT_EQ(requestsFor("/sheets/moved.css"), 1u);
}

TEST_F(StylesheetStandIn, FailsWhenTheGivenAddressFails) {
    serve("/page.html", "<html></html>", "text/html");
    serve("/plain.txt", "@font-face { font-family: Plain; }", "text/plain");
    EXPECT_EQ(configMessage([&] { read("https://css.test/page.html"); }),
              "\u201Chttps://css.test/page.html\u201D is a web page, not a stylesheet.");
    EXPECT_EQ(requestsFor("/page.html"), 1u);
    EXPECT_EQ(read("https://css.test/plain.txt").families(), std::vector<std::string>{"Plain"});
    const auto error = QuarloTest::thrownQuarloError([&] { read("https://css.test/none.css"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->as<QuarloError::Download>()->status, 404);
    EXPECT_EQ(requestsFor("/none.css"), 1u);
    EXPECT_EQ(configMessage([&] { read("http://css.test/x.css"); }), "\u201Chttp://css.test/x.css" + notAnAddress);
}
