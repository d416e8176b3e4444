#include "cloudflare/worker_assets.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"
#include "platform/files.h"
#include "platform/task_group.h"
#include "platform/unicode.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace QuarloCore {

using namespace CloudflareJson;
using Method = CloudflareRequest::Method;

namespace {

// The extension of a path's last component, without the dot; none for ".name" and "name".
std::string_view pathExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The types the pages of a site use, before the system's table.
const std::map<std::string, std::string, std::less<>>& fixedTypes() {
    static const std::map<std::string, std::string, std::less<>> types{
        {"avif", "image/avif"},       {"css", "text/css"},
        {"csv", "text/csv"},          {"gif", "image/gif"},
        {"htm", "text/html"},         {"html", "text/html"},
        {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},        {"js", "text/javascript"},
        {"json", "application/json"}, {"map", "application/json"},
        {"md", "text/markdown"},      {"mjs", "text/javascript"},
        {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},
        {"otf", "font/otf"},          {"pdf", "application/pdf"},
        {"png", "image/png"},         {"svg", "image/svg+xml"},
        {"ttf", "font/ttf"},          {"txt", "text/plain"},
        {"vtt", "text/vtt"},          {"wasm", "application/wasm"},
        {"webm", "video/webm"},       {"webmanifest", "application/manifest+json"},
        {"webp", "image/webp"},       {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"xml", "application/xml"},
    };
    return types;
}

// The system's table of types by extension, read once.
const std::map<std::string, std::string, std::less<>>& systemTypes() {
    static const std::map<std::string, std::string, std::less<>> types = [] {
        std::map<std::string, std::string, std::less<>> table;
        std::ifstream file("/etc/mime.types");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line.front() == '#') continue;
            std::istringstream words(line);
            std::string type, extension;
            if (!(words >> type)) continue;
            while (words >> extension) table.emplace(lowercased(extension), type);
        }
        return table;
    }();
    return types;
}

bool isTextType(std::string_view type) {
    return type.starts_with("text/") || type.ends_with("+json") || type.ends_with("+xml") ||
           type == "application/json" || type == "application/xml" || type == "application/javascript" ||
           type == "application/ecmascript";
}

} // namespace

std::string WorkerAsset::contentTypeFor(std::string_view path) {
    const std::string extension = lowercased(pathExtension(path));
    std::string type;
    if (auto found = fixedTypes().find(extension); found != fixedTypes().end())
        type = found->second;
    else if (auto known = systemTypes().find(extension); !extension.empty() && known != systemTypes().end())
        type = known->second;
    else
        return "application/octet-stream";
    if (isTextType(type)) type += "; charset=utf-8";
    return type;
}

std::string WorkerAsset::hashFor(std::span<const std::uint8_t> bytes, std::string_view path) {
    return sha256Hex(base64Encode(bytes) + std::string(pathExtension(path))).substr(0, 32);
}

AssetUploadSession AssetUploadSession::fromJson(const json::value& value) {
    const auto& o = object(value);
    return {requiredString(o, "jwt"),
            requiredField(o, "buckets", [](const json::value& v) { return list(v, strings); })};
}

CompletionToken CompletionToken::fromJson(const json::value& value) { return {optionalString(object(value), "jwt")}; }

Async<std::string> CloudflareAPI::startAssetUpload(std::string accountID, std::string scriptName,
                                                   std::vector<WorkerAsset> assets) const {
    json::object manifest;
    for (const auto& asset : assets) manifest[asset.path] = json::object{{"hash", asset.hash}, {"size", asset.size}};
    json::object body{{"manifest", std::move(manifest)}};
    CloudflareRequest request = CloudflareRequest::make(
        Method::post, {"accounts", accountID, "workers", "scripts", scriptName, "assets-upload-session"}, {},
        CloudflareRequest::Body::json(json::value(std::move(body))), true);
    CloudflareResponse<AssetUploadSession> response = co_await send<AssetUploadSession>(std::move(request));
    if (!response.result) throw QuarloError::config("Cloudflare gave no asset upload session for “" + scriptName + "”");
    const AssetUploadSession session = std::move(*response.result);

    bool allEmpty = true;
    for (const auto& bucket : session.buckets) allEmpty = allEmpty && bucket.empty();
    if (allEmpty) co_return session.jwt;
    std::optional<std::string> completion = co_await uploadAssetBatches(accountID, session, assets);
    if (!completion)
        throw QuarloError::config("Cloudflare gave no completion token for the assets of “" + scriptName + "”");
    co_return *completion;
}

Async<std::optional<std::string>> CloudflareAPI::uploadAssetBatches(const std::string& accountID,
                                                                    const AssetUploadSession& session,
                                                                    const std::vector<WorkerAsset>& assets) const {
    std::vector<const std::vector<std::string>*> batches;
    for (const auto& bucket : session.buckets)
        if (!bucket.empty()) batches.push_back(&bucket);
    // The token of the answer received last.
    std::mutex mutex;
    std::optional<std::string> completion;
    co_await runBounded(assetBatchesInFlight, batches.size(), [&](std::size_t index) -> Async<void> {
        CompletionToken answer = co_await uploadAssetBatch(accountID, session.jwt, *batches[index], assets);
        if (answer.jwt) {
            std::lock_guard lock(mutex);
            completion = std::move(answer.jwt);
        }
    });
    co_return completion;
}

Async<CompletionToken> CloudflareAPI::uploadAssetBatch(std::string accountID, std::string jwt,
                                                       std::vector<std::string> hashes,
                                                       const std::vector<WorkerAsset>& assets) const {
    co_await checkCancellation();
    MultipartForm form{"quarlo-" + randomUUID(), {}};
    for (const auto& hash : hashes) {
        const auto asset =
            std::find_if(assets.begin(), assets.end(), [&hash](const WorkerAsset& a) { return a.hash == hash; });
        if (asset == assets.end())
            throw QuarloError::config("Cloudflare requested an asset that the bundle does not have (" + hash + ")");
        const std::string encoded = base64Encode(readFile(asset->file));
        form.parts.push_back({hash, hash, asset->contentType, Bytes(encoded.begin(), encoded.end())});
    }
    CloudflareRequest request =
        CloudflareRequest::make(Method::post, {"accounts", accountID, "workers", "assets", "upload"},
                                {{"base64", "true"}}, CloudflareRequest::Body::multipart(std::move(form)), true);
    request.credential = CloudflareRequest::Credential::bearer(std::move(jwt));
    CloudflareResponse<CompletionToken> response = co_await send<CompletionToken>(std::move(request));
    co_return std::move(response.result).value_or(CompletionToken{});
}

} // namespace QuarloCore
