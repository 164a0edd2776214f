// Feeds arbitrary answer bodies and statuses to the handling of a server's answer: the UTF-8 check
// (cross-checked against Qt's strict decoder) and the choice of the exception for a failed call.

#include <quorvane_client/exception_from_response.h>
#include <quorvane_client/exceptions.h>
#include <quorvane_client/utf8.h>
#include <service_client/protocol.h>

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static constexpr int statuses[] = {200, 204, 302, 400, 401, 403, 404, 418, 500, 503};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const bool valid = quorvane::client::isValidUtf8(body);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    if (valid == decoder.hasError())
        std::abort(); // the two decoders disagree
    if (!valid)
        return 0;

    const std::exception_ptr error =
        quorvane::client::getExceptionFrom(body, quorvane::service_client::Protocol::instance(), status);
    if (!error)
        std::abort();
    try {
        std::rethrow_exception(error);
    } catch (const quorvane::client::QuorvaneClientException& e) {
        if (e.statusCode() != status)
            std::abort();
        (void)e.toString();
    } catch (const std::exception& e) {
        (void)e.what(); // a serializable exception record sent by the server
    }
    return 0;
}
