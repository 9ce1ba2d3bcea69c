// The fleet's event loop, the devices' HTTP/HTTPS servers and the outgoing HTTP client:
// everything that needs Boost.Asio/Beast, in one translation unit.
#include "FleetNet.h"

#include "ApiRoutes.h"
#include "Crypto.h"
#include "HttpCall.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sim {
namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Caps any body a parser accepts at 64 MiB (67,108,864 bytes). The header parser carries the limit
// into the whole-body or streamed parser built from it, and the client applies it to responses. A
// larger body fails the read, which closes a device connection or leaves an outgoing call with an
// unfilled result.
constexpr std::size_t kBodyLimit = 64u * 1024u * 1024u;   // firmware uploads go through the API
// Each header read and each streamed piece resets the stream's expiry to this. A read still
// pending when it runs out fails, and the connection closes.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// Size of the one reused buffer a streamed body is read into. It is also the receive buffer size
// given to the web listener of a device with a throttled upload rate.
constexpr std::size_t kChunkSize = 64u * 1024u;               // one piece of a streamed body
// At most this many leading bytes of a streamed body reach the route as its body head; the
// remaining bytes are only counted.
constexpr std::size_t kBodyHeadSize = 1024;                    // first bytes of a body kept for the route

// Header names are compared in lower case, so lookups such as "host" and "set-cookie" match
// whatever case the peer sent. The cast to unsigned char keeps tolower defined for bytes above
// 127.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// One self-signed certificate naming the address (subject and IP alternative name).
X509* makeCertificate(EVP_PKEY* key, const std::string& ip)
{
    // The caller owns the returned certificate; null means it could not be made or signed.
    X509* cert = X509_new();
    if (!cert)
        return nullptr;
    uint64_t serial = 0;
    // A random 64-bit serial. Its top bit is cleared so that it stays positive, and the low bit is
    // set below so that it is never zero.
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    serial &= 0x7fffffffffffffffULL;
    // Version value 2 means X.509 v3, which the subject alternative name extension needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial | 1);
    // Valid from an hour in the past, to tolerate clock skew, until about ten years ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Simulated device"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ip.c_str()), -1, -1, 0);
    // The issuer equals the subject, which makes the certificate self-signed under the same key.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names the certificate as both issuer and subject, as the extension builder needs
    // for a self-signed certificate.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    const std::string san = "IP:" + ip;
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str())) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signed with the device's own key using SHA-256.
    if (X509_sign(cert, key, EVP_sha256()) <= 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// Returns an empty string when the BIO cannot be made or the write fails.
std::string certificatePem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return std::string();
    std::string pem;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        // The data pointer points into the BIO's own memory, so the text is copied out before
        // BIO_free releases it.
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0)
            pem.assign(data, std::size_t(length));
    }
    BIO_free(bio);
    return pem;
}

// Behaviour wrapperLoginOtherKey: connections that name the SDK wrapper's login server
// get the other side's certificate.
int chooseSide(SSL* ssl, int*, void* arg)
{
    // This is the server name callback. Its arg is the other side's context, registered in
    // bindDeviceServer. Only a client whose SNI equals the wrapper's login server name is switched
    // to that context. Any other name, or no name, keeps the device's own certificate, because the
    // callback always returns OK. The TLS begin() later learns which side answered by comparing
    // contexts.
    auto* other = static_cast<asio::ssl::context*>(arg);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (other && name && std::string(name) == kWrapperLoginServerName)
        SSL_set_SSL_CTX(ssl, other->native_handle());
    return SSL_TLSEXT_ERR_OK;
}

EVP_PKEY* readPrivateKeyPem(const std::string& pem)
{
    // The BIO reads the PEM text in place, and the text outlives it. The function returns null for
    // unreadable PEM, and the caller frees the key.
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!bio)
        return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

} // namespace

// One io_context serves every device server, timer and outgoing call of a fleet. The work guard
// keeps each run() from returning while no work is queued, so the threads idle between events
// instead of exiting.
struct IoRuntime {
    asio::io_context ioc;
    // Optional so that stopIoRuntime can release the guard and let run() return.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    // Shared by every outgoing HTTPS call. With verify_none, the self-signed device certificates
    // do not fail the handshake.
    asio::ssl::context clientTls{asio::ssl::context::tls_client};

    IoRuntime() : guard(asio::make_work_guard(ioc))
    {
        clientTls.set_verify_mode(asio::ssl::verify_none);
    }
    // The loop threads hold a raw pointer to this object (see startIoRuntime), so they are stopped
    // and joined here before the members they use are destroyed.
    ~IoRuntime()
    {
        stopIoRuntime(*this);
    }
};

// Lets a DeviceServer keep plain and TLS connections in one list and shut them down alike.
struct ConnBase {
    virtual ~ConnBase() = default;
    virtual void shutdown() = 0;
};

// One per bound device: its listeners and its live connections. It holds the device only weakly,
// so each request locks it and the connection closes once the device is gone.
struct DeviceServer : std::enable_shared_from_this<DeviceServer> {
    IoRuntime* io = nullptr;
    std::weak_ptr<Device> device;
    std::shared_ptr<asio::ssl::context> tls;
    // Set only when the wrapperLoginOtherKey behaviour is on. chooseSide switches a handshake to
    // this context.
    std::shared_ptr<asio::ssl::context> otherTls;  // behaviour wrapperLoginOtherKey: the other side's
    std::mutex mutex;                              // guards everything below
    std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
    // Weak because each connection keeps itself alive through the handlers it has pending; the
    // server only needs to reach it for shutdown.
    std::vector<std::weak_ptr<ConnBase>> conns;
    // Set by closeDeviceServer. After that, accept() stops arming new accepts.
    bool closed = false;

    // Expired entries are pruned on every add, so the list tracks live connections rather than
    // every connection ever accepted.
    void track(const std::shared_ptr<ConnBase>& conn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        conns.erase(std::remove_if(conns.begin(), conns.end(), [](const std::weak_ptr<ConnBase>& w) { return w.expired(); }),
                    conns.end());
        conns.push_back(conn);
    }
    void accept(const std::shared_ptr<tcp::acceptor>& acceptor, bool useTls, bool firstLoginOnly);
};

namespace {

// One accepted connection, over a plain or a TLS stream. Every async handler captures a shared
// pointer to it, so it lives while an operation is pending; close() makes those operations fail,
// and the last handler releases it. Per request: read the header, optionally send 100 Continue,
// read the body whole or in throttled pieces, dispatch, wait out any latency, write, then read
// again on keep-alive.
template <class Stream>
class HttpConn : public ConnBase, public std::enable_shared_from_this<HttpConn<Stream>> {
public:
    // The extra arguments build the stream: the socket, plus the TLS context for the TLS variant.
    // The timer shares the stream's strand, so timer and I/O handlers never run at once. This
    // relies on m_stream being declared before m_timer.
    template <class... Args>
    HttpConn(std::shared_ptr<DeviceServer> server, bool firstLoginOnly, bool useTls, int localPort, Args&&... args)
        : m_stream(std::forward<Args>(args)...)
        , m_timer(m_stream.get_executor())
        , m_server(std::move(server))
        , m_firstLoginOnly(firstLoginOnly)
        , m_tls(useTls)
        , m_localPort(localPort)
    {
    }

    // dispatch runs begin() on the connection's strand.
    void start()
    {
        auto self = this->shared_from_this();
        asio::dispatch(m_stream.get_executor(), [self] { self->begin(); });
    }

    // May be called from any thread (closeDeviceServer), so close() is posted onto the strand
    // instead of racing the I/O handlers.
    void shutdown() override
    {
        auto self = this->shared_from_this();
        asio::post(m_stream.get_executor(), [self] { self->close(); });
    }

private:
    void begin();

    // The header first: a streamed route (a firmware upload) reads its body in pieces,
    // every other request whole; a client that asks to be told first gets 100 Continue.
    void read()
    {
        // A header parser can parse only one message, so each request on a keep-alive connection
        // gets a fresh one.
        m_headerParser.emplace();
        m_headerParser->body_limit(kBodyLimit);
        beast::get_lowest_layer(m_stream).expires_after(kIdleTimeout);
        auto self = this->shared_from_this();
        http::async_read_header(m_stream, m_buffer, *m_headerParser,
                                [self](error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(error_code ec)
    {
        if (ec)
            return close();
        // Upload rate and drop-after limit are read once per request here; the streamed path uses
        // these copies for the whole body.
        DevicePtr device = m_server->device.lock();
        if (!device)
            return close();
        bool online = false, drop = false;
        device->withState([&](DeviceState& s) {
            online = s.online;
            drop = s.behaviour.dropConnection;
            m_uploadRate = s.behaviour.uploadBytesPerSecond;
            m_dropUploadAfter = s.behaviour.dropUploadAfterBytes;
            return 0;
        });
        const auto& header = m_headerParser->get();
        const std::string target(header.target());
        // The query is stripped before the route check; with no '?', find gives npos and the whole
        // target is kept. The first-login listener never streams.
        m_streamed = !m_firstLoginOnly && isStreamedRoute(target.substr(0, target.find('?')));
        if (!beast::iequals(header[http::field::expect], "100-continue"))
            return readBody();
        // Only a client waiting for 100 Continue is refused here. An offline device, or one set to
        // drop connections, closes instead of inviting the body.
        if (!online || drop)
            return close();
        // A member, not a local, so it lives until the async write completes.
        m_continue = {};
        m_continue.version(header.version());
        m_continue.result(http::status::continue_);
        auto self = this->shared_from_this();
        http::async_write(m_stream, m_continue, [self](error_code e, std::size_t) {
            if (e)
                return self->close();
            self->readBody();
        });
    }

    void readBody()
    {
        auto self = this->shared_from_this();
        if (!m_streamed) {
            // The header parser is moved into a string-body parser to finish the same message.
            // m_buffer may already hold body bytes, so the same buffer must be passed on.
            m_parser.emplace(std::move(*m_headerParser));
            http::async_read(m_stream, m_buffer, *m_parser, [self](error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                http::request<http::string_body> req = self->m_parser->release();
                // Size and keep-alive are taken before the body is moved out into handle().
                const std::size_t size = req.body().size();
                const bool keepAlive = req.keep_alive();
                self->handle(req, keepAlive, std::move(req.body()), size, std::string());
            });
            return;
        }
        // Streamed: the same header moves into a buffer-body parser, and the counters restart for
        // this request.
        m_streamParser.emplace(std::move(*m_headerParser));
        m_chunk.resize(kChunkSize);
        m_bodyBytes = 0;
        m_bodyHead.clear();
        m_bodyStart = std::chrono::steady_clock::now();
        readChunk();
    }

    // One piece of a streamed body: counted, its first bytes kept, the rest dropped.
    void readChunk()
    {
        // Checked before every read, so the piece that completes the body is followed by one more
        // pass here, which hands handle() an empty body, the byte count and the kept head.
        if (m_streamParser->is_done()) {
            const auto& message = m_streamParser->get();
            return handle(message, message.keep_alive(), std::string(), m_bodyBytes, m_bodyHead);
        }
        // buffer_body writes into the given area and shrinks size by what it filled.
        m_streamParser->get().body().data = m_chunk.data();
        m_streamParser->get().body().size = m_chunk.size();
        beast::get_lowest_layer(m_stream).expires_after(kIdleTimeout);
        auto self = this->shared_from_this();
        http::async_read_some(m_stream, m_buffer, *m_streamParser, [self](error_code ec, std::size_t) {
            // need_buffer only means the piece buffer is full, not a failure.
            if (ec && ec != http::error::need_buffer)
                return self->close();
            // Bytes filled in this read. For example, 65536 − 60000 remaining gives 5536.
            const std::size_t got = self->m_chunk.size() - self->m_streamParser->get().body().size;
            // The head is topped up to 1024 bytes. With 1000 already kept and 5536 new, min(5536,
            // 24) = 24 bytes are appended.
            if (self->m_bodyHead.size() < kBodyHeadSize)
                self->m_bodyHead.append(self->m_chunk.data(), std::min(got, kBodyHeadSize - self->m_bodyHead.size()));
            self->m_bodyBytes += got;
            // A non-negative limit closes the connection after the piece that brings the count to
            // it or past it. For example, with a limit of 100000, two full 64 KiB pieces (131072
            // bytes) close it.
            if (self->m_dropUploadAfter >= 0 && self->m_bodyBytes >= std::size_t(self->m_dropUploadAfter))
                return self->close();
            self->throttle();
        });
    }

    // Keeps a streamed body at the device's upload rate.
    void throttle()
    {
        if (m_uploadRate <= 0)
            return readChunk();
        const auto due = m_bodyStart
            + std::chrono::microseconds(static_cast<long long>(double(m_bodyBytes) * 1e6 / double(m_uploadRate)));
        if (due <= std::chrono::steady_clock::now())
            return readChunk();
        auto self = this->shared_from_this();
        m_timer.expires_at(due);
        m_timer.async_wait([self](error_code ec) {
            // The wait fails when close() cancels the timer.
            if (ec)
                return self->close();
            self->readChunk();
        });
    }

    // Shared by both body paths: a whole body arrives with an empty head, and a streamed one with
    // an empty body and its byte count. The device is read again here, so a device that went
    // offline while the body arrived closes without a reply.
    void handle(const http::request_header<>& req, bool keepAlive, std::string body, std::size_t bodySize,
                std::string bodyHead)
    {
        DevicePtr device = m_server->device.lock();
        if (!device)
            return close();
        std::string ip;
        bool online = false;
        int latency = 0;
        device->withState([&](DeviceState& s) {
            ip = s.ip;
            online = s.online;
            latency = s.behaviour.latencyMs;
            return 0;
        });
        if (!online)
            return close();

        ApiRequest request;
        request.method = std::string(req.method_string());
        const std::string target(req.target());
        const auto q = target.find('?');
        request.path = target.substr(0, q);
        if (q != std::string::npos)
            request.query = target.substr(q + 1);
        // Header names are lower-cased. A name that repeats keeps only its last value.
        for (const auto& field : req)
            request.headers[lower(std::string(field.name_string()))] = std::string(field.value());
        request.body = std::move(body);
        request.bodySize = bodySize;
        request.bodyHead = std::move(bodyHead);
        request.https = m_tls;
        request.localPort = m_localPort;
        request.otherSide = m_otherSide;
        // Kept because the request does not outlive this call; write() and the next read use them.
        m_keepAlive = keepAlive;
        m_version = req.version();

        // Counted for every request that gets this far, including those refused below for their
        // host or path.
        device->withState([](DeviceState& s) { return ++s.contacts; });
        ApiReply reply;
        const auto host = request.headers.find("host");
        std::string hostName = host == request.headers.end() ? ip : host->second;
        if (const auto colon = hostName.find(':'); colon != std::string::npos)
            hostName.resize(colon);
        if (hostName != ip) {
            // A request naming another host is not for this device (keeps rebinding pages out).
            reply = ApiReply::error("bad_host", 400);
        } else if (m_firstLoginOnly && request.path != "/new-cgi-bin/mediaport.cgi") {
            reply = ApiReply::error("not_found", 404);
        } else {
            reply = dispatchApi(*device, request);
        }
        // A dropped reply closes with no response, and its after step is discarded unrun.
        if (reply.drop)
            return close();
        m_cutAfterHeader = reply.cutAfterHeader;

        m_after = std::move(reply.after);
        if (m_after) {
            // Held until the step has run (or is dropped with the connection).
            m_after = [after = std::move(m_after), held = device->holdStepAfterReply()] { after(); };
        }
        // Reset because the same response object serves each request on a keep-alive connection.
        m_res = {};
        m_res.version(m_version);
        m_res.result(static_cast<unsigned>(reply.status));
        m_res.set(http::field::server, "SimDevice");
        m_res.set(http::field::content_type, reply.contentType);
        for (const auto& h : reply.headers)
            m_res.insert(h.first, h.second);
        m_res.body() = std::move(reply.body);
        m_res.keep_alive(m_keepAlive);
        // Sets Content-Length from the body.
        m_res.prepare_payload();

        // The reply is held back by the device's latency, counted after dispatch. A cancelled
        // timer closes the connection instead.
        if (latency > 0) {
            auto self = this->shared_from_this();
            m_timer.expires_after(std::chrono::milliseconds(latency));
            m_timer.async_wait([self](error_code ec) {
                if (ec)
                    return self->close();
                self->write();
            });
        } else {
            write();
        }
    }

    // The after step runs once the response, or only its header, has been written, whether or not
    // the write failed.
    void write()
    {
        auto self = this->shared_from_this();
        if (m_cutAfterHeader) {
            // The status line and headers go out, the body never does.
            m_serializer.emplace(m_res);
            http::async_write_header(m_stream, *m_serializer, [self](error_code, std::size_t) {
                self->runAfter();
                self->close();
            });
            return;
        }
        http::async_write(m_stream, m_res, [self](error_code ec, std::size_t) {
            self->runAfter();
            if (ec || !self->m_keepAlive)
                return self->close();
            self->read();
        });
    }

    // Moved out and cleared before the call, so the step runs at most once even if runAfter is
    // reached again.
    void runAfter()
    {
        if (m_after) {
            auto after = std::move(m_after);
            m_after = nullptr;
            after();
        }
    }

    // Idempotent: the pending reads and waits fail once the socket closes and the timer is
    // cancelled, and their handlers call close() again, which then returns at once. Shutdown and
    // close errors are ignored.
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_timer.cancel();
        error_code ec;
        auto& sock = beast::get_lowest_layer(m_stream).socket();
        sock.shutdown(tcp::socket::shutdown_both, ec);
        sock.close(ec);
    }

    Stream m_stream;
    asio::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    // One parser per body kind. The header parser is moved into one of the other two once it is
    // known whether the route streams.
    std::optional<http::request_parser<http::empty_body>> m_headerParser;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::request_parser<http::buffer_body>> m_streamParser;
    http::response<http::empty_body> m_continue;
    http::response<http::string_body> m_res;
    std::optional<http::response_serializer<http::string_body>> m_serializer;
    std::vector<char> m_chunk;                     // a streamed body's piece buffer
    bool m_streamed = false;
    std::size_t m_bodyBytes = 0;
    std::string m_bodyHead;
    std::chrono::steady_clock::time_point m_bodyStart;
    int m_uploadRate = 0;
    long long m_dropUploadAfter = -1;
    bool m_cutAfterHeader = false;
    std::function<void()> m_after;
    std::shared_ptr<DeviceServer> m_server;
    bool m_firstLoginOnly;
    bool m_tls;
    // Set after the TLS handshake and passed on to the route with each request.
    bool m_otherSide = false;   // the handshake went to the other side's key
    int m_localPort;
    bool m_keepAlive = false;
    // Beast's encoding of the HTTP version: 11 stands for 1.1.
    unsigned m_version = 11;
    bool m_closed = false;
};

// A plain connection has no handshake and goes straight to the first header read.
template <>
void HttpConn<beast::tcp_stream>::begin()
{
    read();
}

// The handshake has 30 seconds. Afterwards, the connection is on the other side only if the SSL
// object's context is now otherTls, which happens only when chooseSide switched it.
template <>
void HttpConn<beast::ssl_stream<beast::tcp_stream>>::begin()
{
    beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(30));
    auto self = shared_from_this();
    m_stream.async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
        if (ec)
            return self->close();
        const std::shared_ptr<asio::ssl::context>& other = self->m_server->otherTls;
        self->m_otherSide = other && SSL_get_SSL_CTX(self->m_stream.native_handle()) == other->native_handle();
        self->read();
    });
}

} // namespace

// The mutex is held while checking closed and arming the accept, so closeDeviceServer cannot close
// the acceptor between the two. Each accepted socket gets its own strand. After any result except
// operation_aborted, which means the acceptor was closed, the accept is armed again.
void DeviceServer::accept(const std::shared_ptr<tcp::acceptor>& acceptor, bool useTls, bool firstLoginOnly)
{
    auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(mutex);
    if (closed || !acceptor->is_open())
        return;
    acceptor->async_accept(asio::make_strand(io->ioc), [self, acceptor, useTls, firstLoginOnly](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            error_code lec;
            const int port = socket.local_endpoint(lec).port();
            std::shared_ptr<ConnBase> conn;
            // TLS is used only if the server has a TLS context; otherwise even a TLS listener
            // serves plain HTTP.
            if (useTls && self->tls) {
                auto c = std::make_shared<HttpConn<beast::ssl_stream<beast::tcp_stream>>>(
                    self, firstLoginOnly, true, port, std::move(socket), *self->tls);
                conn = c;
                self->track(conn);
                c->start();
            } else {
                auto c = std::make_shared<HttpConn<beast::tcp_stream>>(self, firstLoginOnly, false, port, std::move(socket));
                conn = c;
                self->track(conn);
                c->start();
            }
        }
        self->accept(acceptor, useTls, firstLoginOnly);
    });
}

// ---- event loop ----

std::shared_ptr<IoRuntime> startIoRuntime(int threads)
{
    // At least one thread runs, even when 0 or a negative count is asked for. The threads capture
    // a raw pointer, which the IoRuntime destructor keeps valid by joining them.
    auto io = std::make_shared<IoRuntime>();
    threads = std::max(1, threads);
    for (int i = 0; i < threads; ++i)
        io->threads.emplace_back([raw = io.get()] { raw->ioc.run(); });
    return io;
}

// The guard is released and the context stopped, so every run() returns even with work still
// queued; that work never runs. A second call finds no threads left and does nothing more.
void stopIoRuntime(IoRuntime& io)
{
    io.guard.reset();
    io.ioc.stop();
    for (std::thread& t : io.threads) {
        // When the last reference drops on a loop thread, that thread cannot join itself, so it is
        // detached.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();    // never join oneself; the loop is stopped anyway
        else if (t.joinable())
            t.join();
    }
    io.threads.clear();
}

// Zero after stopIoRuntime, which clears the thread list.
int ioThreadCount(const IoRuntime& io)
{
    return int(io.threads.size());
}

// A negative delay counts as 0. The timer keeps itself alive through its own handler, and f runs
// only when the wait ends without error.
void ioRunAfter(IoRuntime& io, int delayMs, std::function<void()> f)
{
    auto timer = std::make_shared<asio::steady_timer>(io.ioc, std::chrono::milliseconds(std::max(0, delayMs)));
    timer->async_wait([timer, f = std::move(f)](error_code ec) {
        if (!ec)
            f();
    });
}

// ---- outgoing requests ----

namespace {

// One outgoing request on its own connection, which is always closed after the exchange. Every
// failing step ends in finish(), which calls done once.
template <class Stream>
class ClientOp : public std::enable_shared_from_this<ClientOp<Stream>> {
public:
    template <class... Args>
    ClientOp(const HttpCall& call, std::function<void(HttpResult)> done, Args&&... args)
        : m_call(call), m_done(std::move(done)), m_stream(std::forward<Args>(args)...)
    {
    }

    void start()
    {
        error_code ec;
        // The target must parse as an IPv4 address; otherwise the call ends with an empty result.
        const auto address = asio::ip::make_address_v4(m_call.ip, ec);
        if (ec)
            return finish();
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(m_call.timeoutMs));
        auto self = this->shared_from_this();
        beast::get_lowest_layer(m_stream).async_connect(tcp::endpoint(address, uint16_t(m_call.port)),
                                                        [self](error_code e) {
                                                            if (e)
                                                                return self->finish();
                                                            self->handshake();
                                                        });
    }

private:
    void handshake();
    // Host is set to the address first, so a Host header among the call's own headers replaces it.
    // Body and headers are copied from the call.
    void send()
    {
        m_req.version(11);
        m_req.method_string(m_call.method);
        m_req.target(m_call.path);
        m_req.set(http::field::host, m_call.ip);
        for (const auto& h : m_call.headers)
            m_req.set(h.first, h.second);
        m_req.body() = m_call.body;
        m_req.keep_alive(false);
        m_req.prepare_payload();
        auto self = this->shared_from_this();
        http::async_write(m_stream, m_req, [self](error_code ec, std::size_t) {
            if (ec)
                return self->finish();
            // The same 64 MiB body limit applies to responses.
            self->m_parser.body_limit(kBodyLimit);
            http::async_read(self->m_stream, self->m_buffer, self->m_parser, [self](error_code e, std::size_t) {
                if (e)
                    return self->finish();
                const auto& res = self->m_parser.get();
                self->m_result.status = int(res.result_int());
                // Every Set-Cookie value is kept in order in setCookies. The header map keeps only
                // the last value for each lower-cased name.
                for (const auto& field : res) {
                    const std::string name = lower(std::string(field.name_string()));
                    if (name == "set-cookie")
                        self->m_result.setCookies.push_back(std::string(field.value()));
                    self->m_result.headers[name] = std::string(field.value());
                }
                self->m_result.body = res.body();
                self->finish();
            });
        });
    }
    // Closing is harmless if the socket never opened. The result stays default-constructed unless
    // the response was fully read.
    void finish()
    {
        error_code ec;
        beast::get_lowest_layer(m_stream).socket().close(ec);
        if (m_done) {
            auto done = std::move(m_done);
            m_done = nullptr;
            done(std::move(m_result));
        }
    }

    HttpCall m_call;
    std::function<void(HttpResult)> m_done;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_req;
    http::response_parser<http::string_body> m_parser;
    HttpResult m_result;
};

// A plain call has no handshake and sends the request at once.
template <>
void ClientOp<beast::tcp_stream>::handshake()
{
    send();
}

// SNI is sent only when a server name is given; a device's chooseSide keys on it.
template <>
void ClientOp<beast::ssl_stream<beast::tcp_stream>>::handshake()
{
    if (!m_call.serverName.empty())
        SSL_set_tlsext_host_name(m_stream.native_handle(), m_call.serverName.c_str());
    auto self = shared_from_this();
    m_stream.async_handshake(asio::ssl::stream_base::client, [self](error_code ec) {
        if (ec)
            return self->finish();
        self->send();
    });
}

} // namespace

// A target outside loopback never gets a socket. Its done is posted with an empty result, so the
// caller still gets its callback from the event loop. Each call gets its own strand.
void ioHttpCall(IoRuntime& io, const HttpCall& call, std::function<void(HttpResult)> done)
{
    if (!isLoopbackAddress(call.ip)) {
        // Nothing ever leaves the loopback network.
        asio::post(io.ioc, [done = std::move(done)] { done(HttpResult()); });
        return;
    }
    if (call.https) {
        auto op = std::make_shared<ClientOp<beast::ssl_stream<beast::tcp_stream>>>(call, std::move(done),
                                                                                   asio::make_strand(io.ioc), io.clientTls);
        op->start();
    } else {
        auto op = std::make_shared<ClientOp<beast::tcp_stream>>(call, std::move(done), asio::make_strand(io.ioc));
        op->start();
    }
}

// ---- listeners ----

namespace {

// Errors are mapped for the caller: address in use becomes AddressInUse, which lets the fleet try
// another block; access denied becomes Port80Denied; anything else becomes Failed. Open, option,
// bind and listen run in turn, and the first error stops the rest.
BindResult openAcceptor(IoRuntime& io, const std::string& ip, int port, std::shared_ptr<tcp::acceptor>* out,
                        std::string* error)
{
    error_code ec;
    const auto address = asio::ip::make_address_v4(ip, ec);
    if (ec || !isLoopbackAddress(ip)) {
        if (error)
            *error = "not a loopback address: " + ip;
        return BindResult::Failed;
    }
    auto acceptor = std::make_shared<tcp::acceptor>(io.ioc);
    const tcp::endpoint endpoint(address, uint16_t(port));
    acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error)
            *error = ip + ":" + std::to_string(port) + ": " + ec.message();
        if (ec == asio::error::address_in_use)
            return BindResult::AddressInUse;
        if (ec == asio::error::access_denied)
            return BindResult::Port80Denied;
        return BindResult::Failed;
    }
    *out = acceptor;
    return BindResult::Ok;
}

} // namespace

// Works from a snapshot of the device's state. Failure leaves serverOut untouched, with one
// exception: when only the port-80 listener cannot open for another reason than its address being
// in use, the server is still returned, with Port80Denied.
BindResult bindDeviceServer(IoRuntime& io, const DevicePtr& device, bool port80,
                            std::shared_ptr<DeviceServer>* serverOut, std::string* error)
{
    const DeviceState state = device->snapshot();
    auto server = std::make_shared<DeviceServer>();
    server->io = &io;
    server->device = device;

    if (state.webPort < 1 || state.webPort > 65535) {
        if (error)
            *error = "web port out of range";
        return BindResult::Failed;
    }
    if (state.https) {
        // Every HTTPS device presents a key of its own, made at its first start and kept
        // until it renews it (upgrade, reset), so a pin or a secret can be told apart by device.
        std::string keyPem = state.tlsKeyPem;
        // The fresh key is stored only if the state still has none, and the stored key is what is
        // used. If another bind stored a key first, that key wins.
        if (keyPem.empty()) {
            const std::string fresh = crypto::newTlsKeyPem();
            keyPem = device->withState([&](DeviceState& s) {
                if (s.tlsKeyPem.empty())
                    s.tlsKeyPem = fresh;
                return s.tlsKeyPem;
            });
        }
        EVP_PKEY* key = keyPem.empty() ? nullptr : readPrivateKeyPem(keyPem);
        X509* cert = key ? makeCertificate(key, state.ip) : nullptr;
        if (!cert) {
            EVP_PKEY_free(key);
            if (error)
                *error = "cannot make a certificate";
            return BindResult::Failed;
        }
        server->tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        const bool ok = SSL_CTX_use_certificate(server->tls->native_handle(), cert) == 1
            && SSL_CTX_use_PrivateKey(server->tls->native_handle(), key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) {
            if (error)
                *error = "cannot load the certificate";
            return BindResult::Failed;
        }
        if (state.behaviour.wrapperLoginOtherKey) {
            // The other side keeps its key across restarts; its certificate names the address.
            std::string otherPem = state.otherSideKeyPem;
            if (otherPem.empty())
                otherPem = crypto::newTlsKeyPem();
            EVP_PKEY* otherKey = readPrivateKeyPem(otherPem);
            X509* otherCert = otherKey ? makeCertificate(otherKey, state.ip) : nullptr;
            auto otherTls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
            const bool otherOk = otherCert && SSL_CTX_use_certificate(otherTls->native_handle(), otherCert) == 1
                && SSL_CTX_use_PrivateKey(otherTls->native_handle(), otherKey) == 1;
            const std::string otherCertPem = otherCert ? certificatePem(otherCert) : std::string();
            X509_free(otherCert);
            EVP_PKEY_free(otherKey);
            if (!otherOk) {
                if (error)
                    *error = "cannot make the other side's certificate";
                return BindResult::Failed;
            }
            device->withState([&](DeviceState& s) {
                s.otherSideKeyPem = otherPem;
                s.otherSideCertificatePem = otherCertPem;
                return 0;
            });
            server->otherTls = otherTls;
            // The callback and its arg go on the device's own context, since each handshake starts
            // there.
            SSL_CTX_set_tlsext_servername_callback(server->tls->native_handle(), &chooseSide);
            SSL_CTX_set_tlsext_servername_arg(server->tls->native_handle(), server->otherTls.get());
        }
    }

    std::shared_ptr<tcp::acceptor> web, first;
    BindResult r = openAcceptor(io, state.ip, state.webPort, &web, error);
    if (r != BindResult::Ok)
        return r == BindResult::Port80Denied ? BindResult::WebPortDenied : r;
    if (state.behaviour.uploadBytesPerSecond > 0) {
        // A small receive window, so that a slow upload holds the sender back instead of
        // vanishing into the socket buffers: its progress then shows the device's pace.
        error_code ec;
        web->set_option(asio::socket_base::receive_buffer_size(int(kChunkSize)), ec);
    }
    BindResult result = BindResult::Ok;
    const bool webIsPlain80 = state.webPort == 80 && !state.https;
    // A separate plain first-login listener is opened on port 80 only when asked for and only when
    // the web port is some other port.
    if (port80 && !webIsPlain80 && state.webPort != 80) {
        r = openAcceptor(io, state.ip, 80, &first, error);
        // Port 80 in use fails the whole bind, and the web listener already opened is closed. Any
        // other port-80 failure keeps the device serving on its web port alone.
        if (r == BindResult::AddressInUse) {
            error_code ec;
            web->close(ec);
            return r;
        }
        if (r != BindResult::Ok)
            result = BindResult::Port80Denied;
    }
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        server->acceptors.push_back(web);
        if (first)
            server->acceptors.push_back(first);
    }
    // The web listener serves the full API, over TLS for an HTTPS device. The port-80 listener
    // always serves plain HTTP and only the first-login query.
    server->accept(web, state.https, false);
    if (first)
        server->accept(first, false, true);
    *serverOut = server;
    return result;
}

// The server is marked closed and its acceptors closed under the lock, so no accept is armed
// again. The connection list is swapped out and shut down after the lock is released; shutdown
// only posts to each connection's strand.
void closeDeviceServer(DeviceServer& server)
{
    std::vector<std::weak_ptr<ConnBase>> conns;
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.closed = true;
        for (auto& acceptor : server.acceptors) {
            error_code ec;
            acceptor->close(ec);
        }
        server.acceptors.clear();
        conns.swap(server.conns);
    }
    for (auto& weak : conns)
        if (auto conn = weak.lock())
            conn->shutdown();
}

} // namespace detail
} // namespace sim
