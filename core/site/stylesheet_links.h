// Outside stylesheets: the addresses in pasted link elements, imports or plain addresses, and
// the reading of one address into a linked stylesheet with the origins its files come from and
// the families its @font-face rules declare.
#pragma once

#include "foundation/retry.h"
#include "foundation/uploader.h"
#include "platform/async.h"
#include "platform/url_session.h"
#include "site/site_fonts.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

namespace StylesheetLinks {

// The stylesheet addresses of pasted text: link elements, then @import statements, else the
// words of the text; each once. Throws QuarloError::config.
std::vector<std::string> addresses(std::string_view text);

std::vector<std::string> linkAddresses(std::string_view text);
std::vector<std::string> importAddresses(std::string_view text);
// The value of the attribute in the text of one element.
std::optional<std::string> attribute(std::string_view name, std::string_view element);

struct References {
    std::vector<std::string> imports;    // absolute https addresses of @import statements
    std::vector<std::string> references; // of the other url() references
    std::vector<std::string> families;   // of the @font-face rules, repeats kept
};
// Comments count for nothing; addresses are resolved against `base`.
References references(std::string_view stylesheet, std::string_view base);
// An absolute https address, or none.
std::optional<std::string> resolve(std::string_view reference, std::string_view base);

} // namespace StylesheetLinks

class StylesheetReader {
public:
    StylesheetReader(std::shared_ptr<UrlSession> session, const UploadOptions& options);

    // Reads the stylesheet and, breadth first, what it imports (while at most 16 addresses are
    // known), each of at most maxStylesheetBytes. Throws QuarloError::config, QuarloError::download
    // and the HTTP client's errors for the given address; imported stylesheets that fail are skipped.
    Async<SiteStylesheet> read(std::string address) const;

    // "https://" + host, with ":" + port when the address names one; none for other schemes.
    static std::optional<std::string> origin(std::string_view url);

    static constexpr std::uint64_t maxStylesheetBytes = 4 * 1024 * 1024;

    const RetryPolicy& retryPolicy() const { return retryPolicy_; }

private:
    Async<std::string> fetch(std::string url) const;

    std::shared_ptr<UrlSession> session_;
    RetryPolicy retryPolicy_;
};

} // namespace QuarloCore
