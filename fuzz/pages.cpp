// Page templates and outside stylesheets: a template's placeholders, a stylesheet's imports,
// references and font families, and pasted stylesheet links.
#include "fuzz_support.h"
#include "site/page_template.h"
#include "site/stylesheet_links.h"

#include <optional>

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<PageTemplate> page;
    if (QuarloFuzz::accepted([&] { page.emplace(PageTemplate::fromData(std::span(data, size))); })) {
        std::optional<PageTemplate> again;
        QUARLO_FUZZ_CHECK(QuarloFuzz::accepted([&] { again.emplace(PageTemplate::fromText(page->text())); }));
        QUARLO_FUZZ_CHECK(*again == *page);
    }
    const std::string_view text = QuarloFuzz::text(data, size);
    const auto found = StylesheetLinks::references(text, "https://css.example.com/a/main.css");
    for (const auto* list : {&found.imports, &found.references})
        for (const auto& address : *list) QUARLO_FUZZ_CHECK(address.starts_with("https:"));
    for (const auto& family : found.families) QUARLO_FUZZ_CHECK(HostedFont::isValidFamily(family));
    std::vector<std::string> addresses;
    if (QuarloFuzz::accepted([&] { addresses = StylesheetLinks::addresses(text); }))
        for (const auto& address : addresses) QUARLO_FUZZ_CHECK(SiteStylesheet::isValidURL(address));
    return 0;
}
