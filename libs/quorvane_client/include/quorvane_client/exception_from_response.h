#pragma once

#include <exception>
#include <string_view>

namespace quorvane::serialization {
class SerializationManager;
}

namespace quorvane::client {

// The exception for an answer with a status other than 200. A body holding a class-name wrapper of
// a serializable exception record gives that record; anything else in the body (not JSON, another
// kind of value, an unknown class name) is ignored and the status chooses: 400, 401, 403, 404 and 500
// give their QuorvaneClientException subclasses, any other status a QuorvaneClientException with
// "Unknown error, data: " and the body.
std::exception_ptr getExceptionFrom(std::string_view body,
                                    const serialization::SerializationManager& serializer, int statusCode);

} // namespace quorvane::client
