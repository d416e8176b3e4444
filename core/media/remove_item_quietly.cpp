#include "media/remove_item_quietly.h"

#include <system_error>

namespace QuarloCore {

void removeItemQuietly(const std::filesystem::path& location) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(location, ignored);
}

} // namespace QuarloCore
