// What the expression of a zone rule (Cloudflare's rules language) says of the requests to one
// host: the expression is evaluated with what a request to the host fixes (its host, and the
// beginning of its URI) and every other field unknown.
#pragma once

#include <string_view>

namespace QuarloCore::RuleExpression {

enum class Outcome {
    never,      // no request to the host matches
    sometimes,  // some requests to the host may match, as other fields decide
    always,     // every request to the host matches
    unreadable, // the expression is not one Quarlo can evaluate
};

// The outcome of the expression for the requests that viewers make to `host` over HTTPS.
// Expressions of up to 16 KB are read; a longer one is unreadable.
Outcome forHost(std::string_view expression, std::string_view host);

} // namespace QuarloCore::RuleExpression
