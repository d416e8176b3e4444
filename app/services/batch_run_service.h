// The batch run (bulk upload or Vimeo sync) that holds a site, as its lease in the bucket says.
#pragma once

#include "platform/async.h"
#include "services/site_values.h"

#include <optional>
#include <string>

namespace Quarlo {

using QuarloCore::Async;

struct ActiveBatchRun {
    enum class Kind { vimeoSync, bulkUpload };

    Kind kind = Kind::bulkUpload;
    std::string computerName;
    std::int64_t expiryMinutes = 5;
    bool operator==(const ActiveBatchRun&) const = default;

    // The refusal shown while the run holds the site; localized.
    std::string message() const;
};

class BatchRunService {
public:
    virtual ~BatchRunService() = default;
    // The run that holds the site now, or none.
    virtual Async<std::optional<ActiveBatchRun>> activeRun(BucketAccess access) = 0;
};

} // namespace Quarlo
