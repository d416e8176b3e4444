// What the storage answered to a failed request, for the logs.
#pragma once

#include "foundation/quarlo_error.h"

#include <string>

namespace QuarloCore {

// The status code and the S3 message and code ("storage returned 403: Access Denied.
// (AccessDenied)"); the error's description says it in words for the user.
std::string statusDetail(const QuarloError::Status& status);

} // namespace QuarloCore
