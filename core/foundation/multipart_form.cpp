#include "foundation/multipart_form.h"

#include <functional>
#include <string_view>

namespace QuarloCore {
namespace {

// Double quotes, carriage returns and line feeds would end the header value early.
std::string escaped(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': result += "%22"; break;
        case '\r': result += "%0D"; break;
        case '\n': result += "%0A"; break;
        default: result += c;
        }
    }
    return result;
}

void append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

} // namespace

Bytes MultipartForm::encoded() const {
    Bytes body;
    for (const auto& part : parts) {
        std::string header =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + escaped(part.name) + "\"";
        if (part.fileName) header += "; filename=\"" + escaped(*part.fileName) + "\"";
        header += "\r\n";
        if (part.contentType) header += "Content-Type: " + *part.contentType + "\r\n";
        header += "\r\n";
        append(body, header);
        body.insert(body.end(), part.data.begin(), part.data.end());
        append(body, "\r\n");
    }
    append(body, "--" + boundary + "--\r\n");
    return body;
}

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary; }

} // namespace QuarloCore

std::size_t
std::hash<QuarloCore::MultipartForm::Part>::operator()(const QuarloCore::MultipartForm::Part& part) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(part.name));
    mix(part.fileName ? std::hash<std::string>{}(*part.fileName) : 1);
    mix(part.contentType ? std::hash<std::string>{}(*part.contentType) : 2);
    mix(std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(part.data.data()), part.data.size())));
    return seed;
}
