#include "platform/url_session.h"

#include "platform/content_disposition.h"
#include "platform/http_exchange.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace QuarloCore {

namespace {

using boost::algorithm::iequals;

// The Content-Disposition file name, else the last segment of the address's path.
std::optional<std::string> suggestedFileName(const HttpHeaders& headers, const Http::Target& target) {
    if (auto disposition = headers.get("Content-Disposition")) {
        if (auto name = Http::dispositionFileName(*disposition)) return name;
    }
    return Http::baseName(target.lastSegment);
}

} // namespace

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields)
        if (iequals(fieldName, name)) return value;
    return std::nullopt;
}

void HttpHeaders::set(std::string name, std::string value) {
    auto same = [&](const auto& field) { return iequals(field.first, name); };
    auto first = std::find_if(fields.begin(), fields.end(), same);
    if (first == fields.end()) {
        fields.emplace_back(std::move(name), std::move(value));
        return;
    }
    fields.erase(std::remove_if(std::next(first), fields.end(), same), fields.end());
    *first = {std::move(name), std::move(value)};
}

void HttpHeaders::add(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }

UrlSession::UrlSession(UrlSessionOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>(options_)) {}

UrlSession::~UrlSession() = default;

std::shared_ptr<UrlSession> UrlSession::make(UrlSessionOptions options) {
    return std::shared_ptr<UrlSession>(new UrlSession(std::move(options)));
}

Async<UrlResponse> UrlSession::send(UrlRequest request) {
    co_await checkCancellation();
    Http::Plan plan = Http::makePlan(request, false, request.body.size(), options_.requestTimeout);
    plan.memory = &request.body;
    Http::MemorySink sink(request.maxResponseBytes);
    ConnectionFacts facts;
    Http::Answer answer = co_await onNewStrand(Http::perform(shared_from_this(), *impl_, plan, sink, facts));
    co_return UrlResponse{answer.status, std::move(answer.headers), std::move(sink.bytes), facts};
}

Async<UrlResponse> UrlSession::send(UrlRequest request, std::uint64_t contentLength, BodyProducer producer) {
    co_await checkCancellation();
    Http::Plan plan = Http::makePlan(request, true, contentLength, options_.requestTimeout);
    plan.producer = std::move(producer);
    Http::MemorySink sink(request.maxResponseBytes);
    ConnectionFacts facts;
    Http::Answer answer = co_await onNewStrand(Http::perform(shared_from_this(), *impl_, plan, sink, facts));
    co_return UrlResponse{answer.status, std::move(answer.headers), std::move(sink.bytes), facts};
}

Async<UrlDownload> UrlSession::download(UrlRequest request, std::filesystem::path file,
                                        std::function<void(std::uint64_t, std::int64_t)> onProgress) {
    co_await checkCancellation();
    Http::Plan plan = Http::makePlan(request, false, request.body.size(), options_.requestTimeout);
    plan.memory = &request.body;
    Http::FileSink sink(file, std::move(onProgress));
    ConnectionFacts facts;
    Http::Answer answer = co_await onNewStrand(Http::perform(shared_from_this(), *impl_, plan, sink, facts));
    sink.close();
    UrlDownload result;
    result.status = answer.status;
    result.bytesWritten = sink.written();
    result.expectedLength = answer.contentLength;
    result.suggestedFileName = suggestedFileName(answer.headers, plan.target);
    result.headers = std::move(answer.headers);
    result.facts = facts;
    co_return result;
}

void UrlSession::invalidate() { impl_->pool.closeIdle(); }

std::size_t UrlSession::openConnectionCount() const { return impl_->pool.openCount(); }

} // namespace QuarloCore