// The JSON value type by name only, for headers that declare readers and writers of it.
#pragma once

namespace boost::json {
class value;
} // namespace boost::json

namespace QuarloCore {

namespace json = boost::json;

} // namespace QuarloCore
