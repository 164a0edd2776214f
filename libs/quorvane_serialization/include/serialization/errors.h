#pragma once

// Errors raised while reading or writing JSON and value kinds.
//
// what() of an ArgumentError or a DeserializationTypeNotFoundException is exactly its message (callers
// compare it). TypeError and FormatError add the location inside the document, e.g.
// "expected int, found null (at sessionLog[2].logs[0].order)". message() and path() give the parts.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace quorvane::serialization {

class SerializationError : public std::exception {
public:
    const char* what() const noexcept override { return m_what.c_str(); }
    const std::string& message() const noexcept { return m_message; }
    // Where in the document the error happened ("logs[3].order"); empty at the top level.
    const std::string& path() const noexcept { return m_path; }

    // Called by record and list readers while the error unwinds through them.
    void prependField(std::string_view key);
    void prependIndex(std::size_t index);

protected:
    SerializationError(std::string message, bool pathInWhat);

private:
    void update();

    std::string m_message;
    std::string m_path;
    std::string m_what;
    bool m_pathInWhat;
};

// Text that does not have the expected textual form: not JSON, not a UUID, not a date-time, ...
class FormatError : public SerializationError {
public:
    explicit FormatError(std::string message) : SerializationError(std::move(message), true) {}
};

// JSON of the wrong kind, null for a non-nullable value, or a missing required key.
class TypeError : public SerializationError {
public:
    explicit TypeError(std::string message) : SerializationError(std::move(message), true) {}
};

// A value outside the accepted range, e.g. an enum index that names no value.
class ArgumentError : public SerializationError {
public:
    explicit ArgumentError(std::string message) : SerializationError(std::move(message), false) {}
};

// A value that cannot be written as JSON (non-finite double, text that is not UTF-8, ...).
class EncodingError : public SerializationError {
public:
    explicit EncodingError(std::string message) : SerializationError(std::move(message), false) {}
};

// No decoding rule exists for the requested type.
class DeserializationTypeNotFoundException : public SerializationError {
public:
    explicit DeserializationTypeNotFoundException(std::string message)
        : SerializationError(std::move(message), false) {}
};

// Base of the wire records that are also exceptions a call may throw. what() is the record's text form
// (its compact JSON), provided by SerializableExceptionRecord in serialization/encode.h.
class SerializableException : public std::exception {
public:
    // Records compare by their fields; the exception base carries no state of its own.
    bool operator==(const SerializableException&) const noexcept { return true; }
};

} // namespace quorvane::serialization
