#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests
// that drive a real HTTP client: each path answers with a status, a body,
// optionally a redirect, a Content-Length that lies (a truncated transfer),
// none at all, or a slow trickle. One connection at a time, "Connection:
// close". With tls it speaks https under a self-signed certificate made at
// start-up (no key is ever stored in the repository); CaFile() names its
// PEM for the client to trust. Header only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::test {

class LoopbackHttp {
public:
    struct Route {
        int status = 200;
        std::string body;
        std::string location;        // sent as Location (for 3xx)
        long long declaredLength = -1;  // Content-Length to claim; -1: the body's size; -2: none
        size_t chunk = 65536;        // bytes per write
        int chunkDelayMs = 0;        // pause after each chunk
    };
    static Route Body(int status, std::string body) {
        Route r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Route Redirect(std::string location) {
        Route r;
        r.status = 302;
        r.location = std::move(location);
        return r;
    }
    // Claims claimedLength bytes and closes after the body.
    static Route Truncated(std::string body, long long claimedLength) {
        Route r = Body(200, std::move(body));
        r.declaredLength = claimedLength;
        return r;
    }
    // No Content-Length: the body ends when the connection closes.
    static Route Unannounced(std::string body) {
        Route r = Body(200, std::move(body));
        r.declaredLength = -2;
        return r;
    }
    static Route Slow(std::string body, size_t chunk, int delayMs) {
        Route r = Body(200, std::move(body));
        r.chunk = chunk;
        r.chunkDelayMs = delayMs;
        return r;
    }

    explicit LoopbackHttp(bool tls = false) {
        if (tls) MakeTlsContext();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackHttp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (!caDir_.empty()) {
            std::remove(CaFile().c_str());
            ::rmdir(caDir_.c_str());
        }
    }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    void Set(const std::string& path, const Route& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = r;
    }
    std::string Url(const std::string& path) const {
        return std::string(ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The certificate to trust (tls only).
    std::string CaFile() const { return caDir_.empty() ? std::string() : caDir_ + "/loopback-ca.pem"; }
    int port() const { return port_; }
    int Requests(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return hits_[path];
    }

private:
    // A P-256 key and a self-signed certificate for 127.0.0.1 that may act
    // as its own authority, made fresh for this server.
    void MakeTlsContext() {
        // OpenSSL writes with write(): a client that hangs up must not end
        // the test run with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_set_version(cert, 2);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, "IP:127.0.0.1"},
                                  {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(cert, key, EVP_sha256());
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        char dir[] = "/tmp/korvane_loopback_ca_XXXXXX";
        if (::mkdtemp(dir)) {
            caDir_ = dir;
            if (FILE* f = std::fopen(CaFile().c_str(), "w")) {
                PEM_write_X509(f, cert);
                std::fclose(f);
            }
        }
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            SSL* ssl = nullptr;
            if (ctx_) {
                timeval tv{2, 0};  // a client that never finishes the handshake
                ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                ssl = SSL_new(ctx_);
                SSL_set_fd(ssl, c);
                if (SSL_accept(ssl) != 1) {
                    SSL_free(ssl);
                    ::close(c);
                    continue;
                }
            }
            Handle(c, ssl);
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            ::close(c);
        }
    }
    bool Send(int c, SSL* ssl, const char* data, size_t n) {
        while (n > 0) {
            const long w = ssl ? SSL_write(ssl, data, int(n)) : long(::send(c, data, n, MSG_NOSIGNAL));
            if (w <= 0) return false;
            data += w;
            n -= size_t(w);
        }
        return true;
    }
    void Handle(int c, SSL* ssl) {
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
            if (!ssl || SSL_pending(ssl) == 0) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0) return;
            }
            const long n = ssl ? SSL_read(ssl, buf, int(sizeof buf)) : long(::recv(c, buf, sizeof buf, 0));
            if (n <= 0) return;
            req.append(buf, size_t(n));
        }
        std::string path;
        size_t sp = req.find(' ');
        if (sp != std::string::npos) path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
        Route r;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++hits_[path];
            auto it = routes_.find(path);
            if (it != routes_.end()) {
                r = it->second;
                found = true;
            }
        }
        if (!found) {
            r.status = 404;
            r.body = "not found";
        }
        const long long length = r.declaredLength >= 0 ? r.declaredLength : (long long)r.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
        if (r.declaredLength != -2) head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += "Connection: close\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        head += "\r\n";
        if (!Send(c, ssl, head.data(), head.size())) return;
        size_t pos = 0;
        while (pos < r.body.size() && !stop_) {
            size_t n = std::min(r.chunk, r.body.size() - pos);
            if (!Send(c, ssl, r.body.data() + pos, n)) return;
            pos += n;
            if (r.chunkDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.chunkDelayMs));
        }
    }

    int fd_ = -1;
    int port_ = 0;
    SSL_CTX* ctx_ = nullptr;
    std::string caDir_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
};

} // namespace korvane::test
