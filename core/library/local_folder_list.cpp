#include "library/local_folder_list.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

#include <boost/json.hpp>

namespace QuarloCore::LocalFolderList {

namespace json = boost::json;

bool read(const std::filesystem::path& file, std::string_view member, std::string_view what,
          const std::function<void(const json::object&)>& readEntry) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return true;
    try {
        const json::value document = parseJson(readTextFile(file));
        for (const json::value& entry : document.at(member).as_array()) readEntry(entry.as_object());
        return true;
    } catch (const std::exception& error) {
        Log::error("library", std::string(what) + " " + file.string() + " cannot be read: " + error.what());
        return false;
    }
}

void write(const std::filesystem::path& file, std::string_view member, json::array entries) {
    json::object document;
    document[member] = std::move(entries);
    writeFileAtomically(file, std::string_view(writeJson(document)));
}

void readFolder(const json::object& entry, BucketLocation& bucket, std::string& folder, std::string& prefix) {
    bucket.accountID = json::value_to<std::string>(entry.at("account"));
    bucket.bucket = json::value_to<std::string>(entry.at("bucket"));
    folder = json::value_to<std::string>(entry.at("folder"));
    prefix = json::value_to<std::string>(entry.at("prefix"));
}

json::object folderEntry(const BucketLocation& bucket, const std::string& folder, const std::string& prefix) {
    return json::object{
        {"account", bucket.accountID}, {"bucket", bucket.bucket}, {"folder", folder}, {"prefix", prefix}};
}

} // namespace QuarloCore::LocalFolderList
