#include "setup/worker_bundle.h"

#include "cloudflare/cloudflare_json.h"
#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "media/tokens.h"
#include "platform/files.h"
#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace QuarloCore {

namespace fs = std::filesystem;
using namespace CloudflareJson;

namespace {

const json::object& manifestObject(const json::value& value) {
    if (!value.is_object())
        throw DecodingError::typeMismatch(std::string("Expected to decode an object but found ") + jsonKindName(value) +
                                          " instead.");
    return value.get_object();
}

const json::value& member(const json::object& o, std::string_view key) {
    const auto* found = o.if_contains(key);
    if (!found || found->is_null())
        throw DecodingError::dataCorrupted("No value associated with key “" + std::string(key) + "”.");
    return *found;
}

std::string stringMember(const json::object& o, std::string_view key) {
    const json::value& value = member(o, key);
    if (!value.is_string())
        throw DecodingError::typeMismatch("Expected to decode a string for “" + std::string(key) + "” but found " +
                                          jsonKindName(value) + " instead.");
    return std::string(value.get_string());
}

// The "format" as a whole number an int holds; none for any other value.
std::optional<int> formatOnly(const json::value& document) {
    if (!document.is_object()) return std::nullopt;
    const auto* format = document.get_object().if_contains("format");
    if (!format || !format->is_number()) return std::nullopt;
    constexpr int least = std::numeric_limits<int>::min(), most = std::numeric_limits<int>::max();
    if (format->is_int64()) {
        const std::int64_t value = format->get_int64();
        if (value < least || value > most) return std::nullopt;
        return static_cast<int>(value);
    }
    if (format->is_uint64()) {
        if (format->get_uint64() > static_cast<std::uint64_t>(most)) return std::nullopt;
        return static_cast<int>(format->get_uint64());
    }
    const double value = format->get_double();
    if (!(value >= least && value <= most) || value != std::trunc(value)) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

WorkerBundle::Manifest WorkerBundle::Manifest::fromJson(const json::value& value) {
    const json::object& o = manifestObject(value);
    Manifest manifest;
    const auto format = formatOnly(value);
    if (!format) throw DecodingError::typeMismatch("Expected to decode an integer for “format”.");
    manifest.format = *format;
    manifest.version = SemanticVersion::fromJson(member(o, "version"));
    manifest.compatibilityDate = stringMember(o, "compatibility_date");
    manifest.mainModule = stringMember(o, "main_module");
    manifest.bucketBinding = stringMember(o, "bucket_binding");
    manifest.sessionsBinding = stringMember(o, "sessions_binding");
    manifest.challengeKeyBinding = stringMember(o, "challenge_key_binding");
    if (const auto* headers = o.if_contains("headers"); headers && !headers->is_null()) {
        if (!headers->is_string()) throw DecodingError::typeMismatch("Expected to decode a string for “headers”.");
        manifest.headers = std::string(headers->get_string());
    }
    return manifest;
}

const std::set<std::string, std::less<>>& WorkerBundle::ignoredAssetNames() {
    static const std::set<std::string, std::less<>> names{"_headers", "_redirects", ".assetsignore"};
    return names;
}

bool WorkerBundle::isCompatibilityDate(std::string_view text) {
    if (text.size() != 10) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) {
            if (text[i] != '-') return false;
        } else if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

WorkerBundle::WorkerBundle(fs::path directory) : directory_(std::move(directory)) {
    Bytes data;
    try {
        data = readFile(directory_ / "manifest.json");
    } catch (const fs::filesystem_error& error) {
        // The library's own text ("filesystem error: cannot open file: …") is not for the user.
        throw QuarloError::config("the Worker bundle has no manifest.json: “" + error.path1().string() +
                                  "” cannot be read (" + error.code().message() + ")");
    } catch (const std::exception& error) {
        throw QuarloError::config(std::string("the Worker bundle has no manifest.json: ") + error.what());
    }
    json::value document;
    try {
        document = parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const std::exception&) {
        throw QuarloError::config("the manifest.json of the Worker bundle has no format");
    }
    const auto format = formatOnly(document);
    if (!format) throw QuarloError::config("the manifest.json of the Worker bundle has no format");
    if (*format != WorkerBundle::format)
        throw QuarloError::config("the Worker bundle has format " + std::to_string(*format) +
                                  ". This app reads format " + std::to_string(WorkerBundle::format) + ".");
    manifest_ = Manifest::fromJson(document);
    if (!isCompatibilityDate(manifest_.compatibilityDate))
        throw QuarloError::config("“" + manifest_.compatibilityDate + "” is not a compatibility date (YYYY-MM-DD)");
    const std::string& main = manifest_.mainModule;
    std::error_code ignored;
    if (main.empty() || main.find('/') != std::string::npos || main.starts_with(".") ||
        !fs::exists(directory_ / main, ignored))
        throw QuarloError::config("the Worker bundle has no main module “" + main + "”");
    if (manifest_.bucketBinding.empty() || manifest_.sessionsBinding.empty() || manifest_.challengeKeyBinding.empty())
        throw QuarloError::config("the Worker bundle has no name for a binding");
    assets_ = readAssets(directory_ / "assets");
}

std::vector<WorkerAsset> WorkerBundle::readAssets(const fs::path& folder) {
    std::vector<WorkerAsset> assets;
    std::error_code error;
    if (!fs::exists(folder, error)) return assets;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    if (error) return assets;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) throw fs::filesystem_error("cannot list the assets", folder, error);
        const fs::path relative = it->path().lexically_relative(folder);
        std::vector<std::string> components;
        for (const auto& part : relative)
            if (!part.empty() && part.string() != "/") components.push_back(part.string());
        const bool hidden =
            std::any_of(components.begin(), components.end(), [](const std::string& c) { return c.starts_with("."); });
        const fs::file_status status = it->symlink_status();
        if (hidden) {
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (components.size() == 1 && ignoredAssetNames().contains(components.front())) continue;
        if (!fs::is_regular_file(status)) continue;
        std::string path;
        for (const auto& c : components) path += "/" + c;
        const std::uint64_t size = fs::file_size(it->path());
        if (size > maximumAssetSize)
            throw QuarloError::config("the asset " + path + " has " + std::to_string(size) +
                                      " bytes. An asset can have " + std::to_string(maximumAssetSize) +
                                      " bytes at most.");
        const Bytes bytes = readFile(it->path());
        assets.push_back(
            WorkerAsset{path, it->path(), size, WorkerAsset::contentTypeFor(path), WorkerAsset::hashFor(bytes, path)});
    }
    std::sort(assets.begin(), assets.end(), [](const WorkerAsset& a, const WorkerAsset& b) { return a.path < b.path; });
    return assets;
}

std::optional<fs::path> WorkerBundle::templateURL(SiteTemplate value) const {
    if (value == SiteTemplate::custom) return std::nullopt;
    return directory_ / "templates" / (std::string(toString(value)) + ".html");
}

std::vector<WorkerBinding> WorkerBundle::bindings(const std::string& bucketName, const std::string& namespaceID) const {
    return {
        WorkerBinding{"r2_bucket", manifest_.bucketBinding, bucketName, std::nullopt},
        WorkerBinding{"kv_namespace", manifest_.sessionsBinding, std::nullopt, namespaceID},
        WorkerBinding{"secret_text", manifest_.challengeKeyBinding, std::nullopt, std::nullopt},
    };
}

Bytes WorkerBundle::mainModuleData() const { return readFile(directory_ / manifest_.mainModule); }

WorkerScriptUpload WorkerBundle::scriptUpload(const std::string& bucketName, const std::string& namespaceID,
                                              std::optional<std::string> assetsJWT) const {
    WorkerScriptUpload upload;
    upload.mainModule = manifest_.mainModule;
    upload.module = mainModuleData();
    upload.compatibilityDate = manifest_.compatibilityDate;
    for (auto& binding : bindings(bucketName, namespaceID))
        if (binding.type != "secret_text") upload.bindings.push_back(std::move(binding));
    upload.secrets.push_back(WorkerSecret{manifest_.challengeKeyBinding, randomBase64URLToken(32)});
    upload.assetsJWT = std::move(assetsJWT);
    upload.assetsHeaders = manifest_.headers;
    return upload;
}

PageTemplate builtInTemplate(const WorkerBundle& bundle, SiteTemplate choice) {
    const auto path = bundle.templateURL(choice);
    if (!path)
        throw QuarloError::config("The Worker bundle has no file for the " + std::string(toString(choice)) +
                                  " template.");
    Bytes data;
    try {
        data = readFile(*path);
    } catch (const std::exception&) {
        throw QuarloError::config("The Worker bundle has no templates/" + path->filename().string() + ".");
    }
    return PageTemplate::fromData(data);
}

} // namespace QuarloCore
