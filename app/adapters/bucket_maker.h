// Bucket clients of a site made from its R2 access, each with a new ephemeral URL session.
#pragma once

#include "foundation/bucket_types.h"
#include "services/site_values.h"

#include <functional>
#include <memory>

namespace QuarloCore {
class Bucket;
}

namespace Quarlo {

using BucketMaker = std::function<std::shared_ptr<QuarloCore::Bucket>(const BucketAccess&)>;

// Clients of the storage endpoint (R2's unless told otherwise), 32 connections per host.
BucketMaker bucketMaker(QuarloCore::StorageEndpoint endpoint = {});

} // namespace Quarlo
