#include "adapters/bucket_maker.h"

#include "foundation/bucket.h"

namespace Quarlo {

BucketMaker bucketMaker(QuarloCore::StorageEndpoint endpoint) {
    return [endpoint = std::move(endpoint)](const BucketAccess& access) {
        return std::make_shared<QuarloCore::Bucket>(
            QuarloCore::BucketLocation{access.site.accountID, access.site.bucket},
            QuarloCore::S3Credentials{access.credentials.accessKeyID, access.credentials.secretAccessKey}, 32,
            QuarloCore::UrlSessionOptions{}, endpoint);
    };
}

} // namespace Quarlo
