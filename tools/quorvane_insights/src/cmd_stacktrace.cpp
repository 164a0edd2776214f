/*
 * Turns a server stack trace read from standard input into a list of frames, printed as text or as
 * a JSON array. The input is made valid UTF-8, split into frames and, without `--full`,
 * simplified. Both output forms then ask `projectFile`, with the prefix made from the project
 * name, whether a frame links to a file. No server connection is involved.
 */
#include "commands.h"
#include "serialization/json_writer.h"
#include "stack_trace/stack_trace.h"

#include <QString>

#include <istream>
#include <iterator>
#include <ostream>

namespace quorvane::cli {

namespace {

// Invalid UTF-8 in the input becomes U+FFFD, so every text can be written as JSON.
std::string validUtf8(const std::string& bytes) {
    // The round trip through QString does the replacement: decoding puts U+FFFD in place of bad
    // bytes, and encoding a QString gives well-formed UTF-8 for what was decoded.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Writes null for a missing value, because the caller has already written the key and a value must
// follow it.
void writeOptional(serialization::JsonWriter& json, const std::optional<int>& value) {
    if (value)
        json.integer(*value);
    else
        json.null();
}

} // namespace

Command stacktraceCommand() {
    return {
        "stacktrace", "Show a stack trace from standard input as the stack-trace panel does",
        "Usage: quorvane-insights stacktrace [--project-name NAME] [--full] [--json]\n\n"
        "Reads the text of a server stack trace from standard input and prints its frames, innermost\n"
        "first, as the session log's stack-trace panel shows them: simplified (the runtime's own frames\n"
        "and the runs of framework, database driver, retry and executor frames collapsed) unless --full.\n"
        "Lines that are not frames are kept as \"unparsed\" frames.\n\n"
        "Options:\n"
        "  --project-name NAME  the server project's package name: its frames are links to files in\n"
        "                       lib/ (without it the prefix is package:null/ and nothing is a link)\n"
        "  --full               show every frame\n"
        "  --json               print one JSON array of {\"member\", \"location\", \"link\"} objects; a link\n"
        "                       also has \"file\", \"line\" and \"column\" (null when absent)\n\n"
        "Without --json each frame takes two lines: the member, then its location indented, followed\n"
        "for a link by \"->\" and the file with line and column as the editor would be asked to open it.\n",
        [](const std::vector<std::string>& words, Io& io) {
            Args args(words, {"project-name"}, {"full", "json"});
            if (!args.positional().empty())
                throw UsageError("unexpected argument '" + args.positional().front() + "'");
            const auto projectName = args.value("project-name");
            // Leaving the option out is allowed and reaches `serverPackagePrefix` as an empty
            // optional; only a name given as empty text is refused.
            if (projectName && projectName->empty())
                throw UsageError("--project-name needs a name");
            const std::string prefix = stack_trace::serverPackagePrefix(projectName);

            // Reads up to the end of the input. The stream buffer iterators keep spaces and line
            // breaks, which formatted reading would skip.
            const std::string input = validUtf8(
                std::string((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>()));
            // The second argument asks for simplification, hence the negation: `--full` passes
            // false.
            const auto frames = stack_trace::shownFrames(input, !args.has("full"));

            if (args.has("json")) {
                std::string out;
                // The writer fills `out`, which is printed only once the array is closed, so an
                // exception on the way leaves no half-written JSON on the output.
                serialization::JsonWriter json(out);
                json.beginArray();
                for (const auto& frame : frames) {
                    const auto file = stack_trace::projectFile(frame, prefix);
                    json.beginObject();
                    json.key("member");
                    json.string(frame.member);
                    json.key("location");
                    json.string(frame.location());
                    json.key("link");
                    json.boolean(file.has_value());
                    // The file, line and column keys exist only for links. Within a link, line and
                    // column are always written, as null when the frame lacks them.
                    if (file) {
                        json.key("file");
                        json.string(*file);
                        json.key("line");
                        writeOptional(json, frame.line);
                        json.key("column");
                        writeOptional(json, frame.column);
                    }
                    json.endObject();
                }
                json.endArray();
                io.out << out << "\n";
                return 0;
            }
            for (const auto& frame : frames) {
                io.out << frame.member << "\n    " << frame.location();
                if (const auto file = stack_trace::projectFile(frame, prefix)) {
                    io.out << "  -> " << *file;
                    if (frame.line) {
                        io.out << ":" << *frame.line;
                        if (frame.column)
                            io.out << ":" << *frame.column;
                    }
                }
                io.out << "\n";
            }
            return 0;
        }};
}

} // namespace quorvane::cli
