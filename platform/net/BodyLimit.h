#pragma once
// The session's bound on a data task's body: counted in decoded bytes as they arrive, so a small
// compressed reply that inflates to gigabytes ends as soon as it passes the limit.

#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLSessionConfiguration.h"

#include <cstdint>
#include <string_view>

namespace net {

// True when `received` decoded bytes of a task's body are more than the configuration allows.
// Downloads to a file stream to disk and have no limit.
inline bool passesBodyLimit(const URLSessionConfiguration& configuration, bool isDownload, std::int64_t received) {
    return !isDownload && configuration.maximumBodyLength >= 0 && received > configuration.maximumBodyLength;
}

// True when a response's head announces (Content-Length) a body longer than the limit: such a
// body is refused at the head, before a byte of it is read or held, with the error the limit
// gives. The length is taken at its word only where it counts the bytes the limit counts: not for
// a body the session decodes (`bodyDecoded`: the decoded bytes are counted as they come; a body
// in identity, or in a coding the session passes through, is not decoded), nor where a
// Transfer-Encoding makes the field void, nor where no body follows (HEAD, 204, 304).
inline bool announcesBodyPastLimit(const URLSessionConfiguration& configuration, bool isDownload, const HTTPURLResponse& response,
                                   std::string_view method, bool bodyDecoded) {
    const HTTPHeaders& fields = response.allHeaderFields();
    const int status = response.statusCode();
    if (method == "HEAD" || status == 204 || status == 304 || fields.contains("Transfer-Encoding")) return false;
    if (bodyDecoded) return false;
    const std::int64_t announced = response.expectedContentLength();
    return announced >= 0 && passesBodyLimit(configuration, isDownload, announced);
}

} // namespace net
