// The lists of work on folders that this computer keeps in its data folder (stopped switches,
// poster changes): a JSON file {"<member>": [entry, …]}, each entry beginning with the bucket
// and the folder it is about. The file is read and written whole, under its lock.
#pragma once

#include "foundation/bucket_types.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace QuarloCore::LocalFolderList {

// Calls `readEntry` for each entry of the list; a missing file has none. False, with the
// failure logged under `what`, when the file or an entry does not read.
bool read(const std::filesystem::path& file, std::string_view member, std::string_view what,
          const std::function<void(const boost::json::object&)>& readEntry);

// Replaces the file with the list.
void write(const std::filesystem::path& file, std::string_view member, boost::json::array entries);

// The fields each entry begins with.
void readFolder(const boost::json::object& entry, BucketLocation& bucket, std::string& folder, std::string& prefix);
boost::json::object folderEntry(const BucketLocation& bucket, const std::string& folder, const std::string& prefix);

} // namespace QuarloCore::LocalFolderList
