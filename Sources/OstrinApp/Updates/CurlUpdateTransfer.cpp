/*
 * Fetches one https address synchronously on the calling thread and turns every way the fetch can
 * end into an UpdateTransferError of a distinct kind. fetch sets up a libcurl easy handle and a
 * TransferState on its own stack, and the write and progress callbacks reach that state through
 * the context pointers given to libcurl. While the transfer runs, the callbacks feed the sink,
 * count bytes against the cap and record why they stopped it. After curl_easy_perform returns,
 * fetch checks those records and the libcurl result in a fixed order: sink exception, cancel,
 * size, protocol, HTTP status, then any other failure.
 */
#include "Updates/CurlUpdateTransfer.h"

#include <curl/curl.h>
#include <exception>
#include <memory>

namespace {

// A transfer that stalls below one byte a second for this long ends, whatever its total time-out.
constexpr long lowSpeedLimit = 1;
constexpr std::chrono::seconds lowSpeedTime{60};
constexpr long okStatus = 200;

// Shared by fetch and both callbacks for one perform call; it must outlive curl_easy_perform. The
// flags set here let fetch tell apart the reasons behind a write callback error, which libcurl
// reports alike.
struct TransferState {
    CURL* handle = nullptr;
    const UpdateTransfer::Sink* sink = nullptr;
    const UpdateTransfer::Progress* progress = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    std::uint64_t maximumBytes = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    long refusedStatus = 0;
    std::exception_ptr sinkFailure;
};

long statusOf(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Write callback: the status is checked on every chunk, so a non-200 answer stops the transfer at
// its first body byte and its status is kept for fetch.
std::size_t takeBytes(char* data, std::size_t size, std::size_t count, void* context) {
    auto& state = *static_cast<TransferState*>(context);
    const std::size_t bytes = size * count;
    // The body of an error page or a redirect never reaches the sink.
    if (const long status = statusOf(state.handle); status != okStatus) {
        state.refusedStatus = status;
        return CURL_WRITEFUNC_ERROR;
    }
    // Written as a subtraction so the sum cannot overflow; received never exceeds maximumBytes, so
    // the difference cannot wrap. With a cap of 1024, 1000 bytes received and a 30-byte chunk, 30
    // > 24 and the chunk is refused.
    if (bytes > state.maximumBytes - state.received) {
        state.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    state.received += bytes;
    // An exception cannot pass back through libcurl's C callback, so it is caught, the transfer is
    // aborted, and fetch rethrows it after perform returns.
    try {
        (*state.sink)(std::span(reinterpret_cast<const unsigned char*>(data), bytes));
    } catch (...) {
        state.sinkFailure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl passes 0 when a
// size is not known, and anything negative is clamped to 0 before the unsigned cast.
int reportProgress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto& state = *static_cast<TransferState*>(context);
    if (state.cancelled->load()) {
        return 1;
    }
    (*state.progress)(static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0)),
                      static_cast<std::uint64_t>(std::max<curl_off_t>(expected, 0)));
    return 0;
}

// These deleters free the handle and the list on every exit from fetch, including the throws.
struct HandleRelease {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListRelease {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

} // namespace

CurlUpdateTransfer::CurlUpdateTransfer(std::string version, std::optional<TestRoute> testRoute)
    : m_userAgent("Tambrook MIDI/" + std::move(version)), m_testRoute(std::move(testRoute)) {}

void CurlUpdateTransfer::fetch(const UpdateTransferRequest& request, const Sink& sink,
                               const Progress& progress, const std::atomic<bool>& cancelled) const {
    using Kind = UpdateTransferError::Kind;
    // A fetch cancelled before it starts throws at once, without setting up a handle.
    if (cancelled.load()) {
        throw UpdateTransferError(Kind::cancelled, "The transfer was cancelled.");
    }
    const std::unique_ptr<CURL, HandleRelease> handle(curl_easy_init());
    if (!handle) {
        throw UpdateTransferError(Kind::failed,
                                  "Could not fetch the update: the transfer could not be set up.");
    }
    CURL* const curl = handle.get();
    TransferState state;
    state.handle = curl;
    state.sink = &sink;
    state.progress = &progress;
    state.cancelled = &cancelled;
    state.maximumBytes = request.maximumBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    // Declared before the options so that it outlives curl_easy_perform, because libcurl keeps
    // only the pointer to the list.
    std::unique_ptr<curl_slist, ListRelease> connectTo;

    curl_easy_setopt(curl, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // With redirects not followed, a 3xx answer comes back as its own status, and takeBytes or the
    // status check below refuses it.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Time-outs are kept by the transfer itself, never by signals, which would reach other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(connectTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedTime.count()));
    // This refuses a transfer whose announced size is over the cap; takeBytes's count covers
    // bodies that announce no size.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maximumBytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, takeBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    if (m_testRoute) {
        connectTo.reset(curl_slist_append(nullptr, m_testRoute->connectTo.c_str()));
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.get());
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_testRoute->certificateAuthorityFile.c_str());
    }

    const CURLcode result = curl_easy_perform(curl);
    // The sink's failure is checked first; otherwise it would surface only as libcurl's generic
    // write error.
    if (state.sinkFailure) {
        std::rethrow_exception(state.sinkFailure);
    }
    // An abort counts as a cancel only when the flag is actually set.
    if (result == CURLE_ABORTED_BY_CALLBACK && cancelled.load()) {
        throw UpdateTransferError(Kind::cancelled, "The transfer was cancelled.");
    }
    if (state.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        throw UpdateTransferError(Kind::tooLarge, "The update server sent more than " +
                                                      std::to_string(request.maximumBytes) + " bytes.");
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT) {
        throw UpdateTransferError(Kind::refused, "Only https addresses are fetched for updates.");
    }
    // When takeBytes refused a non-200 body, perform ends with a write error, so the recorded
    // status is used. For example, a 404 with a body is reported as status 404. A non-200 answer
    // with an empty body never reaches the callback, so statusOf reads it from the handle.
    const long status = state.refusedStatus != 0 ? state.refusedStatus : statusOf(curl);
    if (result == CURLE_OK || state.refusedStatus != 0) {
        if (status != okStatus) {
            throw UpdateTransferError(Kind::status, "The update server answered with status " +
                                                        std::to_string(status) + ".");
        }
        if (result == CURLE_OK) {
            return;
        }
    }
    // libcurl's own error text is preferred and its generic text for the code is the fallback.
    const std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    throw UpdateTransferError(Kind::failed, "Could not fetch the update: " + reason);
}
