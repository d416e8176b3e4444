// Page templates: their size, text and placeholder checks, their error texts, and the built-in
// templates of a Worker bundle directory.
#include "foundation/quarlo_error.h"
#include "platform/files.h"
#include "setup/worker_bundle.h"
#include "site/page_template.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"
#include "support/worker_bundle_fixture.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::thrownError;

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<PageTemplateError> checkError(const Bytes& data) {
    return thrownError<PageTemplateError>([&] { PageTemplate::fromData(data); });
}

const std::string minimal = "<html><head><title>{{title}}</title>{{head}}</head><body>{{player}}</body></html>";

} // namespace

TEST(PageTemplate, FindsMissingAndUnknownPlaceholders) {
    using P = PagePlaceholder;
    struct Case {
        std::string text;
        std::vector<P> missing;
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        {minimal, {}, {}},
        {"{{title}}", {P::head, P::player}, {}},
        {"", {P::head, P::player}, {}},
        {"{{head}}", {P::player}, {}},
        {"{{player}}", {P::head}, {}},
        {"{{head}}{{player}} {{ title }} {{Title}} {{ title }} {{}}", {}, {"{{ title }}", "{{Title}}", "{{}}"}},
        {"{{head}}{{{player}}}", {}, {}},
        {"{{head}}{{player}}{{{x}}", {}, {"{{x}}"}},
        {"{{head}}{{player}}{{na\nme}}", {}, {}},
        {"{{head}}{{player}}{{na\u2028me}}", {}, {}},
        {"{{head}}{{player}}{{name}", {}, {}},
        {"{{head}}{{player}}{{", {}, {}},
        {"{{head}}{{player}}{{open", {}, {}},
        {"{{ head }}{{player}}{{site}}{{description}}{{visibility}}", {P::head}, {"{{ head }}"}},
        {"{{head}}{{player}}{{a{{b}}", {}, {"{{b}}"}},
    };
    for (const auto& [text, missing, unknown] : cases) {
        const auto page = PageTemplate::fromData(bytesOf(text));
        EXPECT_EQ(page.text(), text);
        EXPECT_EQ(page.missingPlaceholders(), missing) << text;
        EXPECT_EQ(page.unknownPlaceholders(), unknown) << text;
        EXPECT_EQ(page.isComplete(), missing.empty());
        EXPECT_EQ(PageTemplate::fromText(text), page);
    }
}

TEST(PageTemplate, ChecksSizeBeforeTextAndRefusesWhatIsNotText) {
    Bytes largest = bytesOf(minimal);
    largest.resize(PageTemplate::maximumSize, ' ');
    EXPECT_NO_THROW(PageTemplate::fromData(largest));
    EXPECT_NO_THROW(PageTemplate::fromText(std::string(largest.begin(), largest.end())));

    Bytes tooLarge(PageTemplate::maximumSize + 1, 0xFF);
    auto error = checkError(tooLarge);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, PageTemplateError::tooLarge(262145));
    EXPECT_STREQ(error->what(), "The file has 262 KB. A page template can have 262 KB at most.");
    EXPECT_TRUE(thrownError<PageTemplateError>([] { PageTemplate::fromText(std::string(262145, 'a')); }));

    const Bytes notText[] = {{0xC3, 0x28}, {'a', 0, 'b'}, {0xFF, 0xFE, 'a', 0}};
    for (const auto& data : notText) {
        error = checkError(data);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), PageTemplateError::Kind::notText);
        EXPECT_STREQ(error->what(), "The file is not UTF-8 text. Save the template as UTF-8 text, then try again.");
    }
    // Text in hand is not tested for U+0000.
    EXPECT_NO_THROW(PageTemplate::fromText(std::string("a\0b", 3)));
}

TEST(PageTemplate, NamesWhatIsMissingInItsError) {
    EXPECT_STREQ(PageTemplateError::incomplete({PagePlaceholder::head, PagePlaceholder::player}).what(),
                 "The template does not contain {{head}} and {{player}}. A page cannot play its video without them.");
    EXPECT_STREQ(PageTemplateError::incomplete({PagePlaceholder::player}).what(),
                 "The template does not contain {{player}}. A page cannot play its video without them.");
    const std::pair<std::int64_t, const char*> sizes[] = {{0, "Zero KB"}, {1, "1 byte"},      {999, "999 bytes"},
                                                          {1000, "1 KB"}, {262144, "262 KB"}, {1'500'000, "1.5 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

TEST(PageTemplate, KnowsItsPlaceholders) {
    EXPECT_EQ(PagePlaceholders::marker(PagePlaceholder::title), "{{title}}");
    EXPECT_EQ(PagePlaceholders::fromRawValue("visibility"), PagePlaceholder::visibility);
    EXPECT_EQ(PagePlaceholders::fromRawValue("Title"), std::nullopt);
    int required = 0;
    for (auto placeholder : PagePlaceholders::all()) required += PagePlaceholders::isRequired(placeholder);
    EXPECT_EQ(required, 2);
}

TEST(CustomTemplateFile, EncodesTheSourceNameAndReadsItBack) {
    const std::string name = "My page (v2) \u00E9t\u00E9.html";
    const auto metadata = CustomTemplateFile::sourceNameMetadata(name);
    EXPECT_EQ(metadata.at("source-name"), "My%20page%20%28v2%29%20%C3%A9t%C3%A9.html");
    EXPECT_TRUE(CustomTemplateFile::sourceNameMetadata(std::nullopt).empty());

    ObjectInfo info{120, std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)), metadata};
    const auto file = CustomTemplateFile::fromInfo(info);
    EXPECT_EQ(file, (CustomTemplateFile{120, info.lastModified, name}));
    EXPECT_TRUE(file.hasContent());
    EXPECT_FALSE(CustomTemplateFile::fromInfo(ObjectInfo{0, std::nullopt, {}}).hasContent());
    for (const char* broken : {"%2", "%zz", "%C3"})
        EXPECT_EQ(CustomTemplateFile::fromInfo(ObjectInfo{1, std::nullopt, {{"source-name", broken}}}).sourceName,
                  std::nullopt)
            << broken;
}

TEST(BuiltInTemplates, AreReadFromTheWorkerBundle) {
    QuarloTest::TempDir directory;
    const auto path = QuarloTest::writeWorkerBundle(directory.path() / "Worker");
    writeFileAtomically(path / "templates" / "auto.html", std::string_view(minimal));
    writeFileAtomically(path / "templates" / "light.html", std::string_view("<p>{{player}}</p>"));
    const WorkerBundle bundle(path);

    EXPECT_EQ(builtInTemplate(bundle, SiteTemplate::auto_).text(), minimal);
    EXPECT_EQ(builtInTemplate(bundle, SiteTemplate::light).missingPlaceholders(),
              std::vector<PagePlaceholder>{PagePlaceholder::head});
    std::filesystem::remove(path / "templates" / "dark.html");
    writeFileAtomically(path / "templates" / "custom.html", std::string_view(minimal));
    const std::pair<SiteTemplate, const char*> failures[] = {
        {SiteTemplate::dark, "The Worker bundle has no templates/dark.html."},
        {SiteTemplate::custom, "The Worker bundle has no file for the custom template."},
    };
    for (const auto& [choice, message] : failures) {
        const auto error = QuarloTest::thrownQuarloError([&] { builtInTemplate(bundle, choice); });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->as<QuarloError::Config>());
        EXPECT_EQ(error->description(), message);
    }
    // A template that is not text is the template's own error.
    writeFileAtomically(path / "templates" / "dark.html", std::string_view("\xFF\xFE", 2));
    EXPECT_TRUE(thrownError<PageTemplateError>([&] { builtInTemplate(bundle, SiteTemplate::dark); }));
}
