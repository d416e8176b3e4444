#!/usr/bin/env python3
"""Runs S3 operations with boto3 against a test server and reports what it answered.

Reads one JSON object on stdin:
    {"endpoint", "accessKeyID", "secretAccessKey", "region", "bucket", "operations": [...]}
Each operation is {"op": "put" | "get" | "list" | "head-bucket", ...}:
    put: key, body, and optionally ifMatch, ifNoneMatch
    get: key          list: prefix, delimiter (optional)
and may override "bucket", "secret" and "region". Writes a JSON array, one result per
operation: {"status", "code"} ("code" is "" on success), with "body" (get), "etag" (put),
"keys" and "prefixes" (list).
"""

import json
import sys

import boto3
import botocore.config
import botocore.exceptions


def client(request, operation):
    return boto3.client(
        "s3",
        endpoint_url=request["endpoint"],
        region_name=operation.get("region", request["region"]),
        aws_access_key_id=request["accessKeyID"],
        aws_secret_access_key=operation.get("secret", request["secretAccessKey"]),
        config=botocore.config.Config(
            retries={"total_max_attempts": 1}, s3={"addressing_style": "path"}
        ),
    )


def perform(s3, bucket, operation):
    kind = operation["op"]
    if kind == "put":
        extra = {}
        if "ifMatch" in operation:
            extra["IfMatch"] = operation["ifMatch"]
        if "ifNoneMatch" in operation:
            extra["IfNoneMatch"] = operation["ifNoneMatch"]
        answer = s3.put_object(
            Bucket=bucket, Key=operation["key"], Body=operation["body"].encode(), **extra
        )
        return answer, {"etag": answer["ETag"]}
    if kind == "get":
        answer = s3.get_object(Bucket=bucket, Key=operation["key"])
        return answer, {"body": answer["Body"].read().decode()}
    if kind == "list":
        extra = {"Delimiter": operation["delimiter"]} if "delimiter" in operation else {}
        answer = s3.list_objects_v2(Bucket=bucket, Prefix=operation["prefix"], **extra)
        return answer, {
            "keys": [item["Key"] for item in answer.get("Contents", [])],
            "prefixes": [item["Prefix"] for item in answer.get("CommonPrefixes", [])],
        }
    if kind == "head-bucket":
        return s3.head_bucket(Bucket=bucket), {}
    raise ValueError(f"unknown operation {kind}")


def main():
    request = json.load(sys.stdin)
    results = []
    for operation in request["operations"]:
        s3 = client(request, operation)
        try:
            answer, result = perform(s3, operation.get("bucket", request["bucket"]), operation)
            result.update(status=answer["ResponseMetadata"]["HTTPStatusCode"], code="")
        except botocore.exceptions.ClientError as error:
            result = {
                "status": error.response["ResponseMetadata"]["HTTPStatusCode"],
                "code": error.response["Error"]["Code"],
            }
        results.append(result)
    json.dump(results, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
