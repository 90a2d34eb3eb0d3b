#include "backend/http/HttpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/common/StopScope.h"
#include "backend/http/FingerprintPin.h"
#include "backend/http/ProxyEnvironment.h"
#include "backend/http/RequestUrl.h"

namespace varnel::http {
namespace {

// Each pooled handle keeps at most this many idle connections of its own.
constexpr long kConnectionsPerHandle = 4;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const std::string& userAgent() {
    static const std::string agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    return agent;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            return false;
        }
        list = grown;
        return true;
    }
};

// Per-request state that curl's callbacks write into.
struct Exchange {
    CURL* handle = nullptr;
    std::string body;
    std::size_t maxBody = 0;
    bool bodyTooLarge = false;
    std::string reason;
    curl_off_t handshakeLimitUs = 0;
    bool handshakeTimedOut = false;
    std::vector<curl_socket_t> sockets;  // opened for this request
    curl_off_t tcpConnectedUs = -1;      // when one of them was first seen connected
    std::stop_token stop;                // the sending thread's, taken when the request starts
    bool stopped = false;
    long status = 0;            // of the reply whose headers are arriving
    curl_off_t announced = -1;  // its Content-Length, when it gave one
    std::string origin;         // scheme, host and port of the request URL
    std::string refusedTarget;  // a redirect to another origin, without user information or query
};

constexpr const char* kStoppedCause = "request stopped";
// curl's largest receive buffer.
constexpr long kLargeReplyBufferBytes = 512L * 1024;

// "128 MB（134217728 字节）": a size a reader can take in, and the exact count.
std::string byteSizeText(curl_off_t bytes) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
    const std::string exact = std::to_string(bytes) + " 字节";
    if (bytes < 1024) {
        return exact;
    }
    double scaled = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (scaled >= 1024 && unit + 1 < std::size(kUnits)) {
        scaled /= 1024;
        ++unit;
    }
    char number[32];
    std::snprintf(number, sizeof number,
                  scaled == static_cast<double>(static_cast<long long>(scaled)) ? "%.0f" : "%.1f", scaled);
    return std::string(number) + " " + kUnits[unit] + "（" + exact + "）";
}

// The refusal of a body beyond the cap; the announced length when the server gave one.
std::string tooLargeCause(curl_off_t announced, std::size_t cap) {
    const std::string limit = byteSizeText(static_cast<curl_off_t>(cap));
    if (announced > static_cast<curl_off_t>(cap)) {
        return "响应体过大：" + byteSizeText(announced) + "，超过上限 " + limit + "，已拒绝接收";
    }
    return "响应体过大：已超过上限 " + limit + "，已中止接收";
}

// The statuses curl follows a Location of.
bool isFollowedRedirect(long status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials go only to the host the user chose: a redirect elsewhere, or from TLS to plain
// text, is refused before curl follows it. Returns the target to name when refused.
std::optional<std::string> redirectElsewhere(const Exchange& exchange, std::string_view location) {
    char* current = nullptr;
    curl_easy_getinfo(exchange.handle, CURLINFO_EFFECTIVE_URL, &current);
    if (!current) {
        return std::nullopt;
    }
    // A location that does not resolve is left to curl, which then fails the transfer.
    const std::optional<RedirectTarget> target = resolveRedirect(current, location);
    if (!target || (!target->origin.empty() && target->origin == exchange.origin)) {
        return std::nullopt;
    }
    return target->display;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    if (exchange->body.size() + length > exchange->maxBody) {
        exchange->bodyTooLarge = true;
        return 0;
    }
    try {
        if (exchange->body.empty() && exchange->announced > 0) {
            // Room for an announced length at once: growing by doubling would copy a large
            // body several times and hold two copies at each step. Never more than the cap.
            exchange->body.reserve(
                std::min(static_cast<std::size_t>(exchange->announced), exchange->maxBody));
        }
        exchange->body.append(data, length);
    } catch (...) {
        exchange->bodyTooLarge = true;
        return 0;
    }
    return length;
}

// Keeps the reason phrase of the last status line (redirects and proxy tunnels send several).
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        exchange->reason.clear();
        exchange->status = 0;
        exchange->announced = -1;
        std::size_t codeStart = line.find(' ');
        if (codeStart != std::string_view::npos) {
            std::string_view code = line.substr(codeStart + 1, 3);
            if (code.size() == 3 &&
                std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                exchange->status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
            }
            std::size_t reasonStart = line.find(' ', codeStart + 1);
            if (reasonStart != std::string_view::npos) {
                std::string_view reason = line.substr(reasonStart + 1);
                while (!reason.empty() &&
                       (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ')) {
                    reason.remove_suffix(1);
                }
                exchange->reason.assign(reason.substr(0, 200));
            }
        }
    } else if (line.size() > 15 && equalsIgnoringCase(line.substr(0, 15), "content-length:")) {
        const std::string_view digits = line.substr(15);
        curl_off_t length = 0;
        bool any = false;
        for (const char c : digits) {
            if (c >= '0' && c <= '9') {
                length = std::min<curl_off_t>(length * 10 + (c - '0'), curl_off_t{1} << 56);
                any = true;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                any = false;
                break;
            }
        }
        exchange->announced = any ? length : -1;
    } else if (isFollowedRedirect(exchange->status) && line.size() > 9 &&
               equalsIgnoringCase(line.substr(0, 9), "location:")) {
        std::string_view location = line.substr(9);
        const std::size_t start = location.find_first_not_of(" \t");
        const std::size_t end = location.find_last_not_of(" \t\r\n");
        if (start != std::string_view::npos && end != std::string_view::npos && end >= start) {
            try {
                if (auto target = redirectElsewhere(*exchange, location.substr(start, end - start + 1))) {
                    exchange->refusedTarget = std::move(*target);
                    return 0;  // ends the transfer before curl follows
                }
            } catch (...) {
                exchange->refusedTarget = "(unreadable)";
                return 0;
            }
        }
    }
    return length;
}

int onSocketOpened(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        static_cast<Exchange*>(user)->sockets.push_back(socket);
    }
    return CURL_SOCKOPT_OK;
}

bool isConnected(curl_socket_t socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// curl calls this at least about once a second in every phase, even while nothing arrives,
// so it is where a requested stop ends the transfer.
// curl bounds connecting and the TLS handshake together; this also bounds the handshake (and
// a proxy tunnel) on its own: from the moment TCP is connected until the transfer can start.
// curl reports the TCP connect time only once the handshake is done, so the socket itself
// is asked. A reused connection opens no socket and is never checked.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->stop.stop_requested()) {
        exchange->stopped = true;
        return 1;
    }
    if (exchange->handshakeLimitUs <= 0 || exchange->sockets.empty()) {
        return 0;
    }
    curl_off_t pretransfer = 0;
    curl_off_t elapsed = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer > 0) {
        return 0;
    }
    curl_easy_getinfo(exchange->handle, CURLINFO_TOTAL_TIME_T, &elapsed);
    if (exchange->tcpConnectedUs < 0) {
        if (std::any_of(exchange->sockets.begin(), exchange->sockets.end(), isConnected)) {
            exchange->tcpConnectedUs = elapsed;
        }
        return 0;
    }
    if (elapsed - exchange->tcpConnectedUs > exchange->handshakeLimitUs) {
        exchange->handshakeTimedOut = true;
        return 1;
    }
    return 0;
}

// What a new TLS context of one request gets: custom roots or a pin, never both.
struct TlsSetup {
    const TrustedRoots* roots = nullptr;
    FingerprintPin* pin = nullptr;
};

CURLcode onSslContext(CURL*, void* sslContext, void* user) {
    auto* setup = static_cast<TlsSetup*>(user);
    const bool ok =
        setup->roots ? setup->roots->installInto(sslContext) : setup->pin->installInto(sslContext);
    return ok ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The blob is copied by curl, which frees it when the handle is reset.
void setPemBlob(CURL* handle, CURLoption option, const std::string& pem) {
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, option, &blob);
}

}  // namespace

ClientOptions ClientOptions::sharedClient() {
    return ClientOptions{};
}

ClientOptions ClientOptions::libraryDefaults(std::chrono::milliseconds requestTimeout) {
    ClientOptions options;
    options.requestTimeout = requestTimeout;
    options.jsonHeaders = false;
    return options;
}

struct HttpClient::Transport {
    struct Pooled {
        CURL* handle;
        std::chrono::steady_clock::time_point lastUsed;
    };

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
    std::mutex poolMutex;
    std::vector<Pooled> pool;
    std::size_t poolCapacity = 1;
    std::chrono::seconds idleLifetime{90};

    Transport(std::size_t maxIdleConnections, std::chrono::seconds lifetime) : idleLifetime(lifetime) {
        initialiseCurlOnce();
        poolCapacity = std::max<std::size_t>(1, maxIdleConnections / kConnectionsPerHandle);
        share = curl_share_init();
        if (share) {
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Transport::lock);
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Transport::unlock);
            curl_share_setopt(share, CURLSHOPT_USERDATA, this);
            // Connections are deliberately not shared this way: libcurl's shared connection
            // cache is not safe across threads. They are reused through the handle pool.
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }

    ~Transport() {
        for (const Pooled& pooled : pool) {
            curl_easy_cleanup(pooled.handle);
        }
        if (share) {
            curl_share_cleanup(share);
        }
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Transport*>(user)->shareLocks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Transport*>(user)->shareLocks[static_cast<std::size_t>(data)].unlock();
    }

    // The most recently used handle: the likeliest to hold a live connection.
    CURL* checkout() {
        std::vector<CURL*> expired;
        CURL* handle = nullptr;
        {
            std::lock_guard guard(poolMutex);
            auto cutoff = std::chrono::steady_clock::now() - idleLifetime;
            auto firstFresh = std::find_if(pool.begin(), pool.end(),
                                           [&](const Pooled& pooled) { return pooled.lastUsed > cutoff; });
            for (auto it = pool.begin(); it != firstFresh; ++it) {
                expired.push_back(it->handle);
            }
            pool.erase(pool.begin(), firstFresh);
            if (!pool.empty()) {
                handle = pool.back().handle;
                pool.pop_back();
            }
        }
        for (CURL* old : expired) {
            curl_easy_cleanup(old);
        }
        return handle ? handle : curl_easy_init();
    }

    void checkin(CURL* handle) {
        // Drops every pointer into the finished request (callbacks, credentials, headers)
        // while keeping the handle's connections.
        // curl_easy_reset does not free the cookie file list; clearing it first does. The
        // cookies themselves live in the share.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(handle);
        CURL* evicted = nullptr;
        {
            std::lock_guard guard(poolMutex);
            pool.push_back({handle, std::chrono::steady_clock::now()});
            if (pool.size() > poolCapacity) {
                evicted = pool.front().handle;
                pool.erase(pool.begin());
            }
        }
        if (evicted) {
            curl_easy_cleanup(evicted);
        }
    }
};

HttpClient::HttpClient(ClientOptions options)
    : options_(options),
      transport_(std::make_unique<Transport>(options.maxIdleConnections, options.idleConnectionLifetime)) {}

HttpClient::~HttpClient() = default;

HttpOutcome HttpClient::send(const HttpRequest& request, const ConnectionSettings& settings) const {
    return transfer(request, settings, std::string(), false);
}

HttpOutcome HttpClient::sendLarge(const HttpRequest& request, const ConnectionSettings& settings,
                                  std::string replyBuffer) const {
    replyBuffer.clear();
    return transfer(request, settings, std::move(replyBuffer), true);
}

HttpOutcome HttpClient::transfer(const HttpRequest& request, const ConnectionSettings& settings,
                                 std::string replyBuffer, bool largeReply) const {
    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    HttpOutcome outcome;
    RequestUrl url;
    CURL* handle = nullptr;
    try {
        url = parseRequestUrl(request.url, settings.defaultScheme);
        if (!isValidMethod(method)) {
            outcome.error = transportError(method, url.display, "invalid method \"" + method + "\"");
            return outcome;
        }
        if (!url.ok()) {
            outcome.error = transportError(method, url.display, url.error);
            return outcome;
        }
        if (!transport_->share) {
            outcome.error = transportError(method, url.display, "the HTTP client could not be set up");
            return outcome;
        }
        const std::stop_token stop = currentStopToken();
        if (stop.stop_requested()) {
            outcome.error = transportError(method, url.display, kStoppedCause);
            return outcome;
        }
        handle = transport_->checkout();
        if (!handle) {
            outcome.error = transportError(method, url.display, "the HTTP client could not be set up");
            return outcome;
        }

        Exchange exchange;
        exchange.body = std::move(replyBuffer);
        exchange.handle = handle;
        exchange.maxBody = request.maxReplyBytes > 0 ? request.maxReplyBytes : options_.maxReplyBytes;
        exchange.stop = stop;
        exchange.origin = urlOrigin(url.text);
        exchange.handshakeLimitUs = static_cast<curl_off_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(options_.tlsHandshakeTimeout).count());
        char errorBuffer[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(handle, CURLOPT_URL, url.text.c_str());
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_SHARE, transport_->share);
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // in-memory cookies, kept by the share
        curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent().c_str());
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connectTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keepAliveInterval.count()));
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL,
                         static_cast<long>(options_.keepAliveInterval.count()));
        curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN,
                         static_cast<long>(options_.idleConnectionLifetime.count()));
        curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, kConnectionsPerHandle);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
        if (largeReply) {
            // Fewer, larger reads: a page of megabytes otherwise takes hundreds of receive
            // and poll calls. Checking the handle in resets it to curl's default.
            curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kLargeReplyBufferBytes);
        }
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &onSocketOpened);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &exchange);

        // Proxies come from the environment we read, never from curl's own reading of it
        // (which would also take ALL_PROXY): an empty proxy text means none.
        ProxyChoice proxy = proxyFromEnvironment(url.scheme);
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.noProxy.c_str());

        if (hasLineBreak(settings.authorization)) {
            // Never named: the value is a secret.
            outcome.error =
                transportError(method, url.display, "the authorization value contains a line break");
            transport_->checkin(handle);
            return outcome;
        }
        if (settings.hasCredentials()) {
            curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(handle, CURLOPT_USERNAME, settings.username.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, settings.password.c_str());
        }

        if (!settings.clientCertificate.empty() && !settings.clientKey.empty()) {
            setPemBlob(handle, CURLOPT_SSLCERT_BLOB, settings.clientCertificate);
            curl_easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
            setPemBlob(handle, CURLOPT_SSLKEY_BLOB, settings.clientKey);
            curl_easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
        }

        std::string rootsMarker;
        TlsSetup tlsSetup;
        std::optional<FingerprintPin> pin;
        switch (settings.verification) {
            case TlsVerification::SystemRoots:
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
                break;
            case TlsVerification::Skip:
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
                break;
            case TlsVerification::CustomRoots: {
                static const auto kNoRoots = TrustedRoots::fromPem("");
                const TrustedRoots* roots =
                    settings.customRoots ? settings.customRoots.get() : kNoRoots.get();
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
                curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
                // curl matches kept connections and TLS sessions by their CA path, not by
                // what a context callback installed: a path naming this set (and no real
                // folder) keeps a connection verified under other roots from being reused.
                rootsMarker = "/nonexistent/varnel-trusted-roots/" + roots->fingerprint();
                curl_easy_setopt(handle, CURLOPT_CAPATH, rootsMarker.c_str());
                tlsSetup.roots = roots;
                curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
                curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &tlsSetup);
                break;
            }
            case TlsVerification::Pinned: {
                pin.emplace(settings.pinnedFingerprint);
                // The pin is the whole check, host name included; it refuses when empty.
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
                curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
                curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
                // As for custom roots: a connection verified under another pin is not reused.
                rootsMarker = "/nonexistent/varnel-pinned/" + settings.pinnedFingerprint;
                curl_easy_setopt(handle, CURLOPT_CAPATH, rootsMarker.c_str());
                tlsSetup.pin = &*pin;
                curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
                curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &tlsSetup);
                break;
            }
        }

        HeaderList headers;
        if (!settings.authorization.empty()) {
            headers.add("Authorization: " + settings.authorization);
        }
        bool hasAccept = false;
        bool hasContentType = false;
        for (const auto& [name, value] : request.headers) {
            hasAccept = hasAccept || equalsIgnoringCase(name, "Accept");
            hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
            headers.add(name + ": " + value);
        }
        if (options_.jsonHeaders) {
            if (!hasContentType) {
                headers.add("Content-Type: application/json");
            }
            if (!hasAccept) {
                headers.add("Accept: application/json");
            }
        }
        headers.add("Expect:");  // no 100-continue round trip before larger bodies
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);

        bool isHead = equalsIgnoringCase(method, "HEAD");
        static const char kEmpty[] = "";
        if (!isHead) {
            // An announced length beyond the cap is refused before any of the body arrives. A
            // reply to HEAD announces the length of a body it never sends.
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBody));
        }
        if (isHead) {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            if (method != "HEAD") {
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        } else if (method == "GET" && !request.body) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        } else {
            // GET takes a body too: a search or a count filters by it.
            bool withBody = request.body.has_value();
            bool emptyBody =
                !withBody && (equalsIgnoringCase(method, "POST") || equalsIgnoringCase(method, "PUT") ||
                              equalsIgnoringCase(method, "PATCH"));
            if (withBody) {
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body->size()));
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
            } else if (emptyBody) {
                // A length of zero, as other clients send it for a body-taking method.
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, kEmpty);
            }
            if (method != "POST" || (!withBody && !emptyBody)) {
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        }

        CURLcode rc = curl_easy_perform(handle);
        if (rc != CURLE_OK) {
            std::string cause;
            if (exchange.stopped) {
                cause = kStoppedCause;
            } else if (!exchange.refusedTarget.empty()) {
                cause = "拒绝跟随指向其他协议、主机或端口的重定向: " + exchange.refusedTarget;
            } else if (exchange.bodyTooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
                cause = tooLargeCause(exchange.announced, exchange.maxBody);
            } else if (pin && pin->refused()) {
                cause = pin->refusal();
            } else if (exchange.handshakeTimedOut) {
                cause = "TLS handshake timeout";
            } else if (errorBuffer[0] != '\0') {
                cause = errorBuffer;
            } else {
                cause = curl_easy_strerror(rc);
            }
            outcome.error = transportError(method, url.display, cause);
        } else {
            long status = 0;
            char* contentType = nullptr;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
            outcome.reply.status = status;
            outcome.reply.reason = std::move(exchange.reason);
            outcome.reply.contentType = contentType ? contentType : "";
            outcome.reply.body = std::move(exchange.body);
        }
        transport_->checkin(handle);
        handle = nullptr;
    } catch (const std::exception& e) {
        if (handle) {
            curl_easy_cleanup(handle);
        }
        outcome = HttpOutcome{};
        outcome.error = transportError(method, url.display.empty() ? request.url : url.display, e.what());
    }
    return outcome;
}

}  // namespace varnel::http
