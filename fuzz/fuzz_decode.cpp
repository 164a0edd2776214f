// Decodes arbitrary bytes as JSON of a wire type (chosen by the first two bytes), as a class-name
// wrapper, or as a text/byte form of a vector kind. Whatever decodes must re-encode, and the re-encoded
// text must decode to a value that encodes to the same text. JSON is also decoded with the limits for
// large documents lowered, so that every array of objects is read in pieces: the outcome must be the
// same.

#include "auth_client/protocol.h"
#include "gui_client/protocol.h"
#include "serialization/json_read.h"
#include "service_client/protocol.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quorvane;
using serialization::DecodedValue;
using serialization::SerializationManager;

struct Target {
    const SerializationManager* protocol;
    std::string type;
};

const std::vector<Target>& targets() {
    static const std::vector<Target> all = [] {
        std::vector<Target> t;
        const auto& service = service_client::Protocol::instance();
        const auto& account = gui_client::Protocol::instance();
        for (const auto& name : service.ownTypeNames())
            t.push_back({&service, name});
        for (const auto& name : account.ownTypeNames())
            t.push_back({&account, name});
        for (const auto& name : SerializationManager::baseTypeNames())
            t.push_back({&service, name});
        return t;
    }();
    return all;
}

// Re-encodes a decoded value and checks that decoding that text again gives the same text.
void checkRoundTrip(const SerializationManager& protocol, const DecodedValue& value,
                    const std::string& type) {
    std::string first;
    try {
        first = value.encode();
    } catch (const serialization::EncodingError&) {
        return; // e.g. a sparse vector too large for its dense form
    }
    const DecodedValue again = protocol.decodeAs(first, type);
    if (again.encode() != first)
        std::abort();
}

// What decoding gives: the value's text, or nothing when it fails.
template <class Decode> std::optional<std::string> outcome(Decode decode) {
    try {
        return decode().encode();
    } catch (const serialization::EncodingError&) {
        return "(not encodable)";
    } catch (const serialization::SerializationError&) {
        return std::nullopt;
    }
}

// Reading arrays of objects in pieces must not change what a document decodes to.
template <class Decode> void checkSplitAgrees(Decode decode) {
    const std::optional<std::string> plain = outcome(decode);
    const serialization::detail::ScopedSplitLimits tiny({.splitAbove = 8, .chunkBytes = 16});
    if (outcome(decode) != plain)
        std::abort();
}

template <class V> void vectorForms(std::string_view text, std::span<const std::uint8_t> bytes) {
    try {
        const V v = V::parse(text);
        if (V::parse(v.toString()) != v && v == v) // NaN elements compare unequal to themselves
            std::abort();
    } catch (const serialization::SerializationError&) {
    }
    try {
        const V v = V::fromBinary(bytes);
        if (V::fromBinary(v.toBinary()).toBinary() != v.toBinary())
            std::abort();
    } catch (const serialization::SerializationError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0] % 4;
    const std::uint8_t pick = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    try {
        switch (mode) {
        case 0:
        case 1: {
            const auto& all = targets();
            const Target& target = all[(pick + (mode == 1 ? 256u : 0u)) % all.size()];
            const auto decode = [&] { return target.protocol->decodeAs(text, target.type); };
            checkSplitAgrees(decode);
            const DecodedValue value = decode();
            checkRoundTrip(*target.protocol, value, target.type);
            break;
        }
        case 2: {
            const SerializationManager& protocol =
                pick % 2 ? static_cast<const SerializationManager&>(gui_client::Protocol::instance())
                         : service_client::Protocol::instance();
            const auto decode = [&] { return protocol.decodeWithType(text); };
            checkSplitAgrees(decode);
            const DecodedValue value = decode();
            (void)value.exception();
            if (!value.isNull())
                checkRoundTrip(
                    pick % 2 ? static_cast<const SerializationManager&>(auth_client::Protocol::instance())
                             : protocol,
                    value, value.typeName());
            break;
        }
        default:
            switch (pick % 4) {
            case 0:
                vectorForms<serialization::Vector>(text, bytes);
                break;
            case 1:
                vectorForms<serialization::HalfVector>(text, bytes);
                break;
            case 2:
                vectorForms<serialization::SparseVector>(text, bytes);
                break;
            default:
                vectorForms<serialization::Bit>(text, bytes);
                break;
            }
        }
    } catch (const serialization::SerializationError&) {
    }
    return 0;
}
