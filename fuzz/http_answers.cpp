// HTTP answers of any bytes, read by the HTTP client from a loopback server: a status line,
// header fields and a body of every framing, complete or cut short.
#include "fuzz_support.h"
#include "loopback_server.h"
#include "platform/tasks.h"
#include "platform/url_session.h"

using namespace QuarloCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuarloFuzz::AnswerServer server;
    static const std::shared_ptr<UrlSession> session = [] {
        UrlSessionOptions options;
        options.requestTimeout = std::chrono::seconds(5);
        return UrlSession::make(options);
    }();
    server.setAnswer(QuarloFuzz::text(data, size));
    UrlRequest request;
    request.url = server.url();
    request.headers.set("Connection", "close");
    request.maxResponseBytes = 1 << 20;
    std::optional<UrlResponse> response;
    if (QuarloFuzz::accepted([&] { response = runBlocking(session->send(request)); })) {
        QUARLO_FUZZ_CHECK(response->status >= 100 && response->status <= 999);
        QUARLO_FUZZ_CHECK(response->body.size() <= size);
    }
    return 0;
}
