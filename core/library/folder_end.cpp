#include "library/folder_end.h"

#include "foundation/quarlo_error.h"
#include "library/naming.h"
#include "platform/json.h"

namespace QuarloCore {

namespace {

constexpr std::string_view movedKey = "moved_to";
constexpr std::string_view deletedKey = "deleted";

std::string curlyQuoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

} // namespace

const std::string* FolderEnd::movedTo() const {
    const auto* moved = std::get_if<Moved>(&value);
    return moved ? &moved->folder : nullptr;
}

std::optional<FolderEnd> FolderEnd::fromRecord(const json::object& record) {
    if (const auto* moved = record.if_contains(movedKey);
        moved && moved->is_string() && Naming::isValidFolderName(moved->get_string()))
        return FolderEnd::moved(std::string(moved->get_string()));
    if (const auto* deleted = record.if_contains(deletedKey); deleted && deleted->is_bool() && deleted->get_bool())
        return FolderEnd::deleted();
    return std::nullopt;
}

void FolderEnd::writeTo(json::object& record) const {
    if (const auto* folder = movedTo())
        record[movedKey] = *folder;
    else
        record[deletedKey] = true;
}

QuarloError FolderEnd::refusal(std::string_view folder, std::string_view doing) const {
    const std::string cannot = "cannot " + std::string(doing) + " " + curlyQuoted(folder);
    if (const auto* to = movedTo()) return QuarloError::metadata(cannot + ": it was moved to " + curlyQuoted(*to));
    return QuarloError::metadata(cannot + ": it is being deleted");
}

} // namespace QuarloCore
