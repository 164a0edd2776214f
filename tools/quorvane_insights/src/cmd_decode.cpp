/*
 * Reads JSON from standard input, decodes it with one of two serializers and prints the value
 * encoded again. The input is either decoded as a type named on the command line or treated as a
 * wrapper that names its own class. An explicit --protocol settles the serializer; otherwise it is
 * picked from the type name or from the wrapper's class name. Decoding errors are not caught here
 * and reach the tool's run function.
 */
#include "commands.h"
#include "gui_client/protocol.h"
#include "serialization/json_read.h"
#include "service_client/protocol.h"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace quorvane::cli {

namespace {

using serialization::SerializationManager;

// Returns a reference to a shared instance, so the command can keep its address. An unknown name
// is a usage error, not a fallback to a default.
const SerializationManager& protocolNamed(const std::string& name) {
    if (name == "service")
        return service_client::Protocol::instance();
    if (name == "account")
        return gui_client::Protocol::instance();
    throw UsageError("unknown protocol '" + name + "' (expected service or account)");
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The insights package knows its own types and the base kinds; the account client knows the auth types.
const SerializationManager& protocolForType(const std::string& type) {
    // The account serializer is chosen only for a name that it lists and the service serializer
    // does not. A name in both lists, or in neither, goes to the service serializer.
    if (!contains(service_client::Protocol::instance().ownTypeNames(), type) &&
        contains(gui_client::Protocol::instance().ownTypeNames(), type))
        return gui_client::Protocol::instance();
    return service_client::Protocol::instance();
}

} // namespace

Command decodeCommand() {
    return {
        "decode", "Decode JSON from standard input as a wire type and print it re-encoded",
        "Usage: quorvane-insights decode --type TYPE [--protocol service|account]\n"
        "       quorvane-insights decode --class-name [--protocol service|account]\n\n"
        "Reads JSON from standard input, decodes it and writes the value again as compact JSON.\n\n"
        "Options:\n"
        "  --type TYPE       the expected type: a record or enum name (SessionLogResult, UserInfo,\n"
        "                    LogLevel, ...), a base kind (int, double, bool, String, DateTime, Duration,\n"
        "                    ByteData, UuidValue, Uri, BigInt, Vector, HalfVector, SparseVector, Bit) or a\n"
        "                    list type such as List<LogEntry>; a trailing ? accepts null\n"
        "  --class-name      decode a class-name wrapper {\"className\": ..., \"data\": ...} instead\n"
        "  --protocol NAME   decode with the insights (service) or account client's serializer; by\n"
        "                    default the one that knows the type or the \"quorvane_auth.\" prefix\n\n"
        "Prints the decoding error and exits with status 1 when the input does not fit.\n",
        [](const std::vector<std::string>& words, Io& io) {
            Args args(words, {"type", "protocol"}, {"class-name"});
            if (!args.positional().empty())
                throw UsageError("unexpected argument '" + args.positional().front() + "'");
            const auto type = args.value("type");
            const bool byClassName = args.has("class-name");
            // True when both are given and when neither is, as exactly one of them must say how to
            // read the input.
            if (type.has_value() == byClassName)
                throw UsageError("give either --type TYPE or --class-name");
            // "--type=" passes the test above, because the option is present with an empty value.
            if (type && type->empty())
                throw UsageError("--type needs a type name");
            const auto protocolName = args.value("protocol");
            // Null means no explicit choice. An unknown protocol name throws on this line, before
            // standard input is read.
            const SerializationManager* chosen = protocolName ? &protocolNamed(*protocolName) : nullptr;

            // Reads up to the end of the input. The extra parentheses around the first iterator
            // keep this from being parsed as a function declaration.
            const std::string input((std::istreambuf_iterator<char>(io.in)),
                                    std::istreambuf_iterator<char>());
            serialization::DecodedValue value;
            if (type) {
                const SerializationManager& protocol = chosen ? *chosen : protocolForType(*type);
                value = protocol.decodeAs(input, *type);
            } else {
                serialization::ParsedJson doc(input);
                // The class name has to be looked at before decoding, since it decides who
                // decodes. Each test guards the next one, so value_unsafe is reached only for a
                // string. Input that is not an object, or has no usable className, selects the
                // service serializer here.
                if (!chosen) {
                    simdjson::dom::element name;
                    const bool auth =
                        doc.root().is_object() &&
                        doc.root().get_object().at_key("className").get(name) == simdjson::SUCCESS &&
                        name.is_string() &&
                        name.get_string().value_unsafe().starts_with(gui_client::Protocol::authPrefix);
                    // The cast gives both branches the common base pointer type that the
                    // conditional needs.
                    chosen = auth
                                 ? static_cast<const SerializationManager*>(&gui_client::Protocol::instance())
                                 : &service_client::Protocol::instance();
                }
                // Needed even with an explicit protocol, which skips the look at the class name
                // above. It also reports the wrong JSON kind before deserializeByClassName is
                // given the root.
                if (!doc.root().is_object())
                    serialization::throwTypeMismatch("a class-name wrapper object", doc.root());
                value = chosen->deserializeByClassName(doc.root());
                doc.checkUnread();
            }
            // Printing waits until decoding and the checks are done, so input that does not fit
            // leaves the output empty.
            io.out << value.encode() << "\n";
            return 0;
        }};
}

} // namespace quorvane::cli
