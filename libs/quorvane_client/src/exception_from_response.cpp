#include "quorvane_client/exception_from_response.h"

#include "quorvane_client/exceptions.h"

#include <serialization/serialization_manager.h>

namespace quorvane::client {

std::exception_ptr getExceptionFrom(std::string_view body,
                                    const serialization::SerializationManager& serializer, int statusCode) {
    if (!body.empty()) {
        try {
            if (std::exception_ptr record = serializer.decodeWithType(body).exception())
                return record;
        } catch (...) {
            // Not a wrapped exception record: the status decides below.
        }
    }
    switch (statusCode) {
    case 400:
        return std::make_exception_ptr(QuorvaneClientBadRequest(body));
    case 401:
        return std::make_exception_ptr(QuorvaneClientUnauthorized());
    case 403:
        return std::make_exception_ptr(QuorvaneClientForbidden());
    case 404:
        return std::make_exception_ptr(QuorvaneClientNotFound());
    case 500:
        return std::make_exception_ptr(QuorvaneClientInternalServerError());
    default:
        return std::make_exception_ptr(
            QuorvaneClientException("Unknown error, data: " + std::string(body), statusCode));
    }
}

} // namespace quorvane::client
