/*
 * Turns a BackendRequest into one blocking libcurl transfer to the loopback backend and returns
 * the reply or a described failure. Each call builds its own easy handle and header list, while
 * the share handle behind it is common to all threads and guarded by the mutexes here. The port is
 * settled once per process, but the token is read from disk whenever a caller asks and is passed
 * in with the request. An HTTP error status is still a successful result; only a refused token or
 * a failure to create or complete the transfer is an error.
 */
#include "lifecycle/backend_client.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <curl/curl.h>

#include "core/data_dir.h"
#include "core/text_util.h"

namespace orven {

namespace {

// Guards g_port for both the environment read and the test override: whichever runs first fixes
// the port, and the other then does nothing.
std::once_flag g_port_once;
std::uint16_t g_port = 8000;

// The shared client: one share handle keeps the connection pool, DNS and TLS
// session caches common to every request, so requests from many threads reuse
// each other's connections. libcurl wants its locks supplied by the caller.
class SharedClient {
public:
    static SharedClient& get()
    {
        // Built at the first request. The language makes concurrent first callers wait until the
        // constructor has finished, so none sees a half-configured share handle.
        static SharedClient client;
        return client;
    }

    CURLSH* share() const { return m_share; }

private:
    // Global initialisation has to come before other libcurl calls. The lock callbacks are
    // installed before the handle is given out, since transfers on several threads may use it at
    // once.
    SharedClient()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &SharedClient::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &SharedClient::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        // There is one mutex for each kind of shared data, so a DNS lookup does not hold up a
        // thread that is picking a connection. The access argument is ignored, which makes shared
        // access exclusive as well.
        static_cast<SharedClient*>(self)->m_locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<SharedClient*>(self)->m_locks[index(data)].unlock();
    }
    // Keeps the array access in bounds by sending an unexpected kind to slot 0. Lock and unlock
    // both go through this mapping, so they always reach the same mutex.
    static int index(curl_lock_data data) { return data >= 0 && data < CURL_LOCK_DATA_LAST ? data : 0; }

    CURLSH* m_share = nullptr;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

// libcurl calls this once for each piece of the body, so it appends. Returning anything other than
// the number of bytes offered would make libcurl abort the transfer with a write error.
size_t collect_body(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The path is compared whole, so a GET for /health with a query string added would carry the
// token, and so would a POST to /health.
bool never_takes_token(const BackendRequest& r)
{
    return r.method == HttpMethod::Get && (r.path == "/health" || r.path == "/system/token");
}

} // namespace

// A text of " +8123 " gives 8123, while "++1", "80a" and "65536" give 8000. Zero is accepted as
// given.
std::uint16_t parse_port(std::optional<std::string_view> text)
{
    if (!text)
        return 8000;
    std::string_view s = trim_unicode_whitespace(*text);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return 8000;
    unsigned long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 8000;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps the value at or below 65535 before the next
        // multiplication, so even a very long run of digits cannot overflow: the largest value
        // reached is 655359.
        if (value > 65535)
            return 8000;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint16_t backend_port()
{
    std::call_once(g_port_once, [] {
        const char* raw = std::getenv("ORVEN_BACKEND_PORT");
        std::optional<std::string_view> text;
        // A value that is not UTF-8 is treated like an unset variable and gives the default port.
        if (raw && valid_utf8(raw))
            text = raw;
        g_port = parse_port(text);
    });
    return g_port;
}

void set_backend_port_for_tests(std::uint16_t port)
{
    // Has no effect once backend_port has run, because the flag is already spent.
    std::call_once(g_port_once, [port] { g_port = port; });
}

std::string backend_url(std::string_view path)
{
    return "http://127.0.0.1:" + std::to_string(backend_port()) + std::string(path);
}

std::optional<std::string> read_backend_token()
{
    auto text = read_utf8_file(resolve_data_dir() / "server.token");
    if (!text)
        return std::nullopt;
    std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

bool valid_header_value(std::string_view value)
{
    // Reading the bytes as unsigned lets those from 128 up pass instead of turning negative and
    // being refused. Refusing carriage return and line feed keeps a token from ending its header
    // line and beginning another.
    for (unsigned char c : value) {
        if ((c < 32 && c != '\t') || c == 127)
            return false;
    }
    return true;
}

Result<BackendReply> send_backend_request(PlainThread, const BackendRequest& request)
{
    std::string url = backend_url(request.path);
    std::optional<std::string> header;
    // The token is checked before any curl object exists, so this early return has nothing to
    // free. For the two exempt requests the token is not even checked, so a malformed one does not
    // stop them.
    if (request.token && !never_takes_token(request)) {
        if (!valid_header_value(*request.token))
            return fail("builder error for url (" + url + "): the session token is not a valid header value");
        header = std::string(backend_token_header) + ": " + *request.token;
    }

    CURL* easy = curl_easy_init();
    if (!easy)
        return fail("builder error for url (" + url + "): could not create a request");
    // libcurl writes into this buffer during the transfer, so it must live until the handle is
    // cleaned up. It starts zeroed so that an empty first byte later means libcurl left no
    // message.
    char errbuf[CURL_ERROR_SIZE] = {};
    BackendReply reply;
    curl_slist* headers = nullptr;
    // An empty "Expect:" stops libcurl from waiting for a 100 Continue on POST.
    headers = curl_slist_append(headers, "Expect:");
    // The append copies the string, but the list itself must stay alive until the transfer is
    // over, which is why it is freed at the end.
    if (header)
        headers = curl_slist_append(headers, header->c_str());
    if (request.json_body)
        headers = curl_slist_append(headers, "Content-Type: application/json");

    curl_easy_setopt(easy, CURLOPT_SHARE, SharedClient::get().share());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The loopback backend is never reached through a proxy, so no proxy from
    // the environment ever sees the token.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its time-outs; signal handlers are shared by the whole
    // process and do not mix with transfers on several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // A redirect is handed back as an ordinary reply with its 3xx status, so the token is not sent
    // on to wherever the redirect points.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
    if (request.method == HttpMethod::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        const std::string& body = request.json_body ? *request.json_body : std::string();
        // The size must be set before the body, because COPYPOSTFIELDS copies that many bytes at
        // the moment it is set. A POST without a json_body gets size 0 and is sent with an empty
        // body.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    CURLcode rc = curl_easy_perform(easy);
    Result<BackendReply> result;
    if (rc != CURLE_OK) {
        std::string why = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        long started = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &started);
        // A non-zero response code means the status line had arrived before the transfer broke,
        // for example when the time-out struck halfway through the body. The prefix is what
        // is_reply_body_error looks for, so the two cases must keep distinct texts.
        if (started != 0)
            result = fail(std::string(reply_body_error_prefix) + why);
        else
            result = fail("error sending request for url (" + url + "): " + why);
    } else {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
        char* ct = nullptr;
        // The string belongs to the easy handle, so it is copied before the cleanup below. The
        // pointer stays null when the reply had no content type.
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
            reply.content_type = ct;
        result = std::move(reply);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return result;
}

std::string status_line(long status)
{
    const char* phrase = nullptr;
    switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Entity"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
    }
    // A code outside the table keeps its number, so 299 is still readable in the text.
    return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

} // namespace orven
