// An error answer of any status, charset and body: an ApiException with a user message, or
// TextDecodingError for a body that is not valid in its charset.
//
// Input: two bytes of status, a Content-Type value up to the first line feed, then the body.

#include "fuzz_support.h"

#include "backend/api_exception.h"
#include "backend/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    if (size < 2)
        return 0;
    HttpResponse response;
    response.status = (int(data[0]) << 8 | int(data[1])) % 1000;
    const QByteArray rest = Fuzz::bytes(data + 2, size - 2);
    const qsizetype lineEnd = rest.indexOf('\n');
    if (lineEnd >= 0) {
        response.headers.append({QByteArrayLiteral("Content-Type"), rest.left(lineEnd)});
        response.body = rest.mid(lineEnd + 1);
    } else {
        response.body = rest;
    }
    try {
        const ApiException error = ApiException::fromResponse(response);
        (void)error.userMessage();
        (void)error.what();
    } catch (const TextDecodingError &) {
        // the caller reports the undecodable body
    }
    return 0;
}
