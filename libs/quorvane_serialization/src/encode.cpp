/*
 * Maps each value type to one JSON writer call: durations become integer milliseconds, encoded
 * values go out as raw JSON, and the others become strings.
 */
#include "serialization/encode.h"

#include "serialization/decoded_value.h"

namespace quorvane::serialization {

void writeValue(JsonWriter& w, const DateTime& v) {
    // Without the UTC conversion, a local time would be written with no zone.
    w.string(v.toUtc().toIso8601String());
}
void writeValue(JsonWriter& w, const Duration& v) {
    w.integer(v.inMilliseconds());
}
void writeValue(JsonWriter& w, const ByteData& v) {
    w.string(v.base64EncodedString());
}
void writeValue(JsonWriter& w, const UuidValue& v) {
    w.string(v.uuid());
}
void writeValue(JsonWriter& w, const Uri& v) {
    w.string(v.toString());
}
void writeValue(JsonWriter& w, const BigInt& v) {
    w.string(v.toString());
}
void writeValue(JsonWriter& w, const EncodedValue& v) {
    w.raw(v.json());
}

} // namespace quorvane::serialization
