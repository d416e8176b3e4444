// What a folder's record says when the folder's life is ending: its video moved to another
// folder, or the folder is being deleted. The operation that ends a folder writes this into the
// record on the ETag it read before it deletes anything there, so that a save of the record that
// lands before is carried (a move) or deleted with the folder as the deletion meant, and one
// that comes after is refused: every change of a record starts from Library::requireChangeable,
// which refuses an ending folder. Builds that know nothing of it read the record as before.
#pragma once

#include "platform/json_fwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace boost::json {
class object;
} // namespace boost::json

namespace QuarloCore {

class QuarloError;

struct FolderEnd {
    struct Moved {
        std::string folder; // where the video now lives
        bool operator==(const Moved&) const = default;
    };
    struct Deleted {
        bool operator==(const Deleted&) const = default;
    };
    std::variant<Moved, Deleted> value;

    static FolderEnd moved(std::string folder) { return {Moved{std::move(folder)}}; }
    static FolderEnd deleted() { return {Deleted{}}; }
    // The new folder of a move; none for a deletion.
    const std::string* movedTo() const;

    bool operator==(const FolderEnd&) const = default;

    // From a record's "moved_to" (a folder name) or "deleted" (true); none without either or
    // when they are mistyped.
    static std::optional<FolderEnd> fromRecord(const json::object& record);
    void writeTo(json::object& record) const;

    // QuarloError::metadata: `folder` cannot be changed (or moved, with `doing` "move") any more.
    QuarloError refusal(std::string_view folder, std::string_view doing = "change") const;
};

} // namespace QuarloCore
