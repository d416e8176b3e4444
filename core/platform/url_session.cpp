#include "platform/url_session.h"

#include "platform/content_disposition.h"
#include "platform/http_exchange.h"
#include "platform/url_redirect.h"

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

// Hands an answer on to the caller's sink, unless it is a redirection that is followed: its
// body is dropped.
class RedirectingSink final : public Http::BodySink {
public:
    RedirectingSink(Http::BodySink& sink, bool mayFollow) : sink_(sink), mayFollow_(mayFollow) {}

    void begin(const Http::Answer& answer) override {
        following_ = mayFollow_ && Http::followsAnswer(answer.status, answer.headers.get("Location"));
        if (!following_) sink_.begin(answer);
    }
    void write(const std::uint8_t* data, std::size_t size) override {
        if (!following_) sink_.write(data, size);
    }
    bool following() const { return following_; }

private:
    Http::BodySink& sink_;
    const bool mayFollow_;
    bool following_ = false;
};

struct Exchanged {
    Http::Answer answer;
    Http::Target target; // of the address that answered
    ConnectionFacts facts;
};

// Sends `request` with its body from memory and follows the redirections that it allows; the
// answer of the last exchange goes into `sink`.
Async<Exchanged> exchange(std::shared_ptr<UrlSession> session, UrlSession::Impl& impl, UrlRequest request,
                          Http::BodySink& sink) {
    for (int hops = 0;; ++hops) {
        Http::Plan plan = Http::makePlan(request, false, request.body.size(), session->options());
        plan.memory = &request.body;
        RedirectingSink redirecting(sink, request.maxRedirects > 0);
        Exchanged done;
        done.answer = co_await onNewStrand(Http::perform(session, impl, plan, redirecting, done.facts));
        if (!redirecting.following()) {
            done.target = std::move(plan.target);
            co_return done;
        }
        if (hops == request.maxRedirects)
            throw UrlError(UrlError::Code::httpTooManyRedirects, "More than " + std::to_string(request.maxRedirects) +
                                                                     " redirections from " + plan.target.host + ".");
        const int status = done.answer.status;
        const std::string location = *done.answer.headers.get("Location");
        request = Http::redirectedRequest(request, status, location);
    }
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

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields, [&](const auto& field) { return iequals(field.first, name); });
}

UrlSession::UrlSession(UrlSessionOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>(options_)) {}

UrlSession::~UrlSession() = default;

std::shared_ptr<UrlSession> UrlSession::make(UrlSessionOptions options) {
    return std::shared_ptr<UrlSession>(new UrlSession(std::move(options)));
}

Async<UrlResponse> UrlSession::send(UrlRequest request) {
    co_await checkCancellation();
    Http::MemorySink sink(request.maxResponseBytes);
    Exchanged done = co_await exchange(shared_from_this(), *impl_, std::move(request), sink);
    co_return UrlResponse{done.answer.status, std::move(done.answer.headers), std::move(sink.bytes), done.facts};
}

Async<UrlResponse> UrlSession::send(UrlRequest request, std::uint64_t contentLength, BodyProducer producer) {
    co_await checkCancellation();
    Http::Plan plan = Http::makePlan(request, true, contentLength, options_);
    plan.producer = std::move(producer);
    Http::MemorySink sink(request.maxResponseBytes);
    ConnectionFacts facts;
    Http::Answer answer = co_await onNewStrand(Http::perform(shared_from_this(), *impl_, plan, sink, facts));
    co_return UrlResponse{answer.status, std::move(answer.headers), std::move(sink.bytes), facts};
}

Async<UrlDownload> UrlSession::download(UrlRequest request, std::filesystem::path file,
                                        std::function<void(std::uint64_t, std::int64_t)> onProgress) {
    co_await checkCancellation();
    Http::FileSink sink(file, std::move(onProgress));
    Exchanged done = co_await exchange(shared_from_this(), *impl_, std::move(request), sink);
    sink.close();
    UrlDownload result;
    result.status = done.answer.status;
    result.bytesWritten = sink.written();
    result.expectedLength = done.answer.contentLength;
    result.suggestedFileName = suggestedFileName(done.answer.headers, done.target);
    result.headers = std::move(done.answer.headers);
    result.facts = done.facts;
    co_return result;
}

void UrlSession::invalidate() { impl_->pool.closeIdle(); }

std::size_t UrlSession::openConnectionCount() const { return impl_->pool.openCount(); }

} // namespace QuarloCore