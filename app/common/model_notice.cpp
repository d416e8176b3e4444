#include "common/model_notice.h"

#include "platform/crypto.h"

namespace Quarlo {

ModelProblem ModelProblem::make(std::string title, std::string message) {
    return ModelProblem{QuarloCore::randomUUID(), std::move(title), std::move(message)};
}

std::optional<std::string> LoadState::failure() const {
    if (const auto* failed = std::get_if<Failed>(&value)) return failed->message;
    return std::nullopt;
}

} // namespace Quarlo
