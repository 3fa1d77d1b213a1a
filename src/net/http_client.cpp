#include "net/http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/shared_library.hpp"
#include "base/text.hpp"

namespace veknative::net {

namespace {

// The calls of libcurl this client makes. The library (interface 4, the one of every libcurl
// since 7.16) is opened when a request needs it, not at start: it brings a score of libraries of
// its own that the window's first frame does not need.
struct CurlCalls {
  std::optional<base::SharedLibrary> library;
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
};

Result<CurlCalls, std::string> load_curl() {
  auto library = VEK_TRY(base::SharedLibrary::open("libcurl.so.4"));
  CurlCalls calls;
  std::string missing;
  const auto take = [&]<class F>(F*& slot, const char* symbol) {
    auto found = library.function<F>(symbol);
    if (found)
      slot = *found;
    else if (missing.empty())
      missing = std::move(found).error();
  };
  take(calls.global_init, "curl_global_init");
  take(calls.global_cleanup, "curl_global_cleanup");
  take(calls.easy_init, "curl_easy_init");
  take(calls.easy_cleanup, "curl_easy_cleanup");
  take(calls.easy_setopt, "curl_easy_setopt");
  take(calls.easy_perform, "curl_easy_perform");
  take(calls.easy_getinfo, "curl_easy_getinfo");
  take(calls.easy_strerror, "curl_easy_strerror");
  take(calls.slist_append, "curl_slist_append");
  take(calls.slist_free_all, "curl_slist_free_all");
  take(calls.url, "curl_url");
  take(calls.url_set, "curl_url_set");
  take(calls.url_cleanup, "curl_url_cleanup");
  take(calls.url_strerror, "curl_url_strerror");
  if (!missing.empty()) {
    library.close();
    return err(std::move(missing));
  }
  calls.global_init(CURL_GLOBAL_DEFAULT);
  calls.library = std::move(library);
  return calls;
}

// libcurl's calls for as long as a request holds them: the first request of several at once
// opens the library and sets it up, the last one to end cleans it up and lets it go. A window at
// rest between two update checks so keeps none of the libraries it brings (TLS, Kerberos, LDAP,
// SSH, IDN: some 5 MB resident); a load costs ~6 ms, next to a request's own round trips.
class CurlLease {
 public:
  CurlLease() {
    std::lock_guard lock(shared().mutex);
    if (shared().users++ == 0 && !shared().kept) shared().calls = load_curl();
  }
  ~CurlLease() {
    std::lock_guard lock(shared().mutex);
    if (--shared().users > 0 || shared().kept) return;
    if (auto& calls = shared().calls) {
      calls->global_cleanup();
      calls->library->close();
    }
    shared().calls = err(std::string("libcurl is not loaded"));
  }
  CurlLease(const CurlLease&) = delete;
  CurlLease& operator=(const CurlLease&) = delete;

  // Set while the lease lives (only the first and the last lease change it); why the library
  // cannot be used otherwise.
  const Result<CurlCalls, std::string>& calls() const { return shared().calls; }

  // The library stays loaded for the rest of the run: a transfer left code of it running on a
  // thread of its own (see may_leave_a_resolver).
  void keep_for_the_run() const {
    std::lock_guard lock(shared().mutex);
    shared().kept = true;
  }

 private:
  struct Shared {
    std::mutex mutex;
    int users = 0;
    bool kept = false;
    Result<CurlCalls, std::string> calls = err(std::string("libcurl is not loaded"));
  };
  static Shared& shared() {
    static Shared state;
    return state;
  }
};

auto http_log() { return base::logger("VEKNative::net::http"); }

std::string shown_url(const HttpCall& call, std::string_view url) {
  // One log line, cut: a peer chooses parts of a URL (a host id, a redirect's Location).
  return base::log_escape(call.log_url.empty() ? redact_url(url) : call.log_url);
}

std::string sys_text(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

// scheme://host:port of a URL, lower-cased, with the default port filled in; empty when unparsable.
std::string origin_of(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return {};
  std::string scheme(u->scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string host(u->encoded_host());
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string port(u->port());
  if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  return scheme + "://" + host + ":" + port;
}

// Where the body of the final response goes.
struct Sink {
  // Called once the final status and headers are known; false ends the transfer.
  std::function<bool(const HttpResponse&, std::optional<std::uint64_t> length)> on_head;
  // Called with each piece of the final body; false ends the transfer.
  std::function<bool(std::string_view)> on_data;
};

struct Transfer {
  const HttpCall* call = nullptr;
  const HttpRequest* request = nullptr;
  Sink* sink = nullptr;
  Redirects redirects = Redirects::None;
  bool may_follow = false;  // this hop may still be redirected

  HttpResponse response;
  bool head_done = false;  // the final head has been handed over
  bool following = false;  // this hop is a redirect that will be followed; its body is skipped
  bool refused = false;    // a refused status whose body is not read
  bool too_large = false;
  bool sink_stopped = false;
  std::uint64_t received = 0;
  std::size_t read_offset = 0;

  void reset_hop() {
    response.headers.clear();
    response.status = 0;
    following = false;
  }
};

bool redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (an interim 1xx reply comes first): restart the header list.
    t->reset_hop();
    t->response.framed = !(line.rfind("HTTP/1.", 0) == 0 || line.rfind("HTTP/0.", 0) == 0);
    auto sp = line.find(' ');
    t->response.status =
        sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return len;
  }
  std::string_view l = base::trim_ascii(line, " \t\r\n");
  if (!l.empty()) {
    auto colon = l.find(':');
    if (colon != std::string_view::npos)
      t->response.headers.emplace_back(std::string(l.substr(0, colon)),
                                       std::string(base::trim_ascii(l.substr(colon + 1), " \t\r\n")));
    return len;
  }
  // The blank line: the head of one response is complete.
  const long status = t->response.status;
  if (status < 200) return len;
  if (t->may_follow && redirect_status(status) && find_header(t->response.headers, "location")) {
    t->following = true;
    return len;
  }
  t->head_done = true;
  std::optional<std::uint64_t> length;
  if (auto cl = find_header(t->response.headers, "content-length")) {
    std::uint64_t v = 0;
    bool ok = !cl->empty();
    for (char c : *cl) {
      if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) length = v;
  }
  if (length) t->response.framed = true;
  if (auto te = find_header(t->response.headers, "transfer-encoding");
      te && base::ascii_lower(*te).find("chunked") != std::string::npos)
    t->response.framed = true;
  if (!t->call->read_body || ((status < 200 || status > 299) && !t->call->read_refused_body)) {
    t->refused = true;
    return 0;  // ends the transfer; the response is complete without its body
  }
  if (t->call->max_body && length && *length > *t->call->max_body) {
    t->too_large = true;
    return 0;
  }
  if (t->sink && t->sink->on_head && !t->sink->on_head(t->response, length)) {
    t->sink_stopped = true;
    return 0;
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->following || !t->head_done) return len;  // a redirect's body
  if (t->call->max_body && t->received + len > *t->call->max_body) {
    t->too_large = true;
    return 0;
  }
  t->received += len;
  if (t->sink && t->sink->on_data) {
    if (!t->sink->on_data(std::string_view(data, len))) {
      t->sink_stopped = true;
      return 0;
    }
  } else {
    t->response.body.append(data, len);
  }
  return len;
}

size_t on_read(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t room = size * n;
  const HttpRequest& r = *t->request;
  if (r.body_reader) return r.body_reader(buffer, room);
  if (!r.body) return 0;
  size_t left = r.body->size() - t->read_offset;
  size_t take = std::min(left, room);
  std::memcpy(buffer, r.body->data() + t->read_offset, take);
  t->read_offset += take;
  return take;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->call->abort && t->call->abort()) ? 1 : 0;
}

struct CurlHandle {
  explicit CurlHandle(const CurlCalls& calls) : curl(&calls), c(calls.easy_init()) {}
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  const CurlCalls* curl;
  CURL* c;
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    if (c) curl->easy_cleanup(c);
    curl->slist_free_all(headers);
  }
};

Result<HttpResponse, HttpError> perform(const HttpClientOptions& options, const HttpRequest& request,
                                        const HttpCall& call, Sink* sink) {
  const CurlLease lease;
  const auto& loaded = lease.calls();
  if (!loaded) return err(HttpError{HttpError::Kind::Setup, loaded.error()});
  const CurlCalls* curl = &*loaded;
  const std::string shown = redact_url(request.url);
  std::string method = request.method;
  std::string url = request.url;
  HeaderList headers = request.headers;
  bool with_body = request.body.has_value() || static_cast<bool>(request.body_reader);
  const std::string first_origin = origin_of(url);

  for (int hop = 0;; ++hop) {
    CurlHandle h(*curl);
    if (!h.c) return err(HttpError{HttpError::Kind::Setup, "the HTTP library could not start a request"});
    Transfer t;
    t.call = &call;
    t.request = &request;
    t.sink = sink;
    t.may_follow = call.redirects != Redirects::None;
    char errbuf[CURL_ERROR_SIZE] = {0};
    for (const auto& [k, v] : options.default_headers)
      h.headers = curl->slist_append(h.headers, fmt::format("{}: {}", k, v).c_str());
    for (const auto& [k, v] : headers) h.headers = curl->slist_append(h.headers, fmt::format("{}: {}", k, v).c_str());
    h.headers = curl->slist_append(h.headers, "Expect:");

    CURL* c = h.c;
    curl->easy_setopt(c, CURLOPT_URL, url.c_str());
    curl->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                      call.connect_timeout.count() > 0 ? static_cast<long>(call.connect_timeout.count())
                                                       : static_cast<long>(INT_MAX));
    curl->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(call.total_timeout.count()));
    if (call.low_speed_bytes && call.low_speed_time.count() > 0) {
      curl->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(call.low_speed_bytes));
      curl->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(call.low_speed_time.count()));
    }
    if (!options.user_agent.empty()) curl->easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (options.ca_file) curl->easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    curl->easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
    curl->easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl->easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl->easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (method == "HEAD") {
      curl->easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (with_body) {
      const curl_off_t length =
          static_cast<curl_off_t>(request.body_reader ? request.body_length : request.body->size());
      curl->easy_setopt(c, CURLOPT_READFUNCTION, on_read);
      curl->easy_setopt(c, CURLOPT_READDATA, &t);
      if (method == "PUT") {
        curl->easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl->easy_setopt(c, CURLOPT_INFILESIZE_LARGE, length);
      } else {
        curl->easy_setopt(c, CURLOPT_POST, 1L);
        curl->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
        if (method != "POST") curl->easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
      }
    } else if (method == "POST") {
      curl->easy_setopt(c, CURLOPT_POST, 1L);
      curl->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    } else if (method != "GET") {
      curl->easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode rc = curl->easy_perform(c);
    if (t.response.status == 0) curl->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    t.response.url = url;
    auto fail = [&](HttpError::Kind kind, std::string text) -> Result<HttpResponse, HttpError> {
      http_log()->debug("{} {} failed: {}", method, shown_url(call, url), base::log_escape(base::redact_secrets(text)));
      return err(HttpError{kind, std::move(text), t.head_done, t.head_done ? t.response.status : 0});
    };
    if (t.refused) {
      http_log()->debug("{} {} -> {}", method, shown_url(call, url), t.response.status);
      t.response.body.clear();
      return t.response;
    }
    if (t.too_large)
      return fail(HttpError::Kind::TooLarge,
                  fmt::format("the response is larger than {} bytes", call.max_body.value_or(0)));
    if (t.sink_stopped) return fail(HttpError::Kind::File, "the transfer was stopped by its receiver");
    if (rc != CURLE_OK) {
      if (detail::may_leave_a_resolver(rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_ABORTED_BY_CALLBACK, url))
        lease.keep_for_the_run();
      std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl->easy_strerror(rc));
      if (rc == CURLE_ABORTED_BY_CALLBACK) return fail(HttpError::Kind::Aborted, std::move(text));
      if (rc == CURLE_OPERATION_TIMEDOUT) return fail(HttpError::Kind::TimedOut, std::move(text));
      if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY)
        return fail(HttpError::Kind::Connect, std::move(text));
      return fail(HttpError::Kind::Transport, std::move(text));
    }
    if (!t.following) {
      http_log()->debug("{} {} -> {} ({} bytes)", method, shown_url(call, url), t.response.status, t.received);
      return t.response;
    }

    // A redirect to follow: libcurl works out the absolute target.
    char* next = nullptr;
    curl->easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    std::string target = next ? next : "";
    if (target.empty() || origin_of(target).empty())
      return fail(HttpError::Kind::Redirect, "the redirect has no usable Location");
    if (hop + 1 > call.max_redirects)
      return fail(HttpError::Kind::Redirect, fmt::format("more than {} redirects", call.max_redirects));
    const bool cross = origin_of(target) != origin_of(url);
    if (call.redirects == Redirects::SameOrigin && origin_of(target) != first_origin)
      return fail(HttpError::Kind::Redirect, fmt::format("the redirect to {} leaves the origin", redact_url(target)));
    auto scheme = target.substr(0, target.find(':'));
    if (!base::ascii_iequals(scheme, "http") && !base::ascii_iequals(scheme, "https"))
      return fail(HttpError::Kind::Redirect, "the redirect leaves HTTP");
    if (call.redirect_check)
      if (auto refused = call.redirect_check(url, target)) return fail(HttpError::Kind::Redirect, std::move(*refused));
    const long status = t.response.status;
    if (status == 303 ? method != "HEAD" : ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      with_body = false;
    }
    if (cross)
      std::erase_if(headers, [](const auto& hd) {
        return base::ascii_iequals(hd.first, "authorization") || base::ascii_iequals(hd.first, "cookie");
      });
    http_log()->debug("{} {} -> {}, to {}", request.method, shown_url(call, url), status, shown_url(call, target));
    url = std::move(target);
  }
}

}  // namespace

namespace detail {

bool may_leave_a_resolver(bool ended_early, std::string_view url) {
  if (!ended_early) return false;
  auto u = boost::urls::parse_uri(url);
  if (!u) return false;
  const auto type = u->host_type();
  return type != boost::urls::host_type::ipv4 && type != boost::urls::host_type::ipv6;
}

}  // namespace detail

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

Result<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request, const HttpCall& call) const {
  return perform(options_, request, call, nullptr);
}

Result<HttpResponse, HttpError> HttpClient::download(
    const HttpRequest& request, const std::filesystem::path& file, const HttpCall& call,
    const std::function<void(const TransferProgress&)>& progress) const {
  int fd = -1;
  std::optional<std::string> file_error;
  TransferProgress p;
  Sink sink;
  sink.on_head = [&](const HttpResponse& res, std::optional<std::uint64_t> length) {
    if (res.status < 200 || res.status > 299) return true;  // its body is read, and dropped
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      file_error = fmt::format("create {}: {}", file.string(), sys_text(errno));
      return false;
    }
    p.total = length;
    if (progress) progress(p);
    return true;
  };
  sink.on_data = [&](std::string_view piece) {
    if (fd < 0) return true;
    size_t done = 0;
    while (done < piece.size()) {
      ssize_t w = ::write(fd, piece.data() + done, piece.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        file_error = fmt::format("write {}: {}", file.string(), sys_text(errno));
        return false;
      }
      done += static_cast<size_t>(w);
    }
    p.received += piece.size();
    if (progress) progress(p);
    return true;
  };
  HttpCall c = call;
  c.read_refused_body = false;
  auto result = perform(options_, request, c, &sink);
  if (fd >= 0 && ::close(fd) != 0 && !file_error && result)
    file_error = fmt::format("write {}: {}", file.string(), sys_text(errno));
  if (file_error) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return err(HttpError{HttpError::Kind::File, *file_error, true, 0});
  }
  if (!result && fd >= 0) {
    std::error_code ec;
    std::filesystem::remove(file, ec);  // no half-written file stays behind
  }
  return result;
}

std::string redact_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  std::string text(url);
  if (parsed && parsed->has_userinfo()) {
    boost::urls::url u(*parsed);
    u.set_encoded_userinfo("redacted");
    text = std::string(u.buffer());
  }
  return base::redact_secrets(text);
}

Status check_url(const std::string& url) {
  const CurlLease lease;
  const auto& loaded = lease.calls();
  if (!loaded) return err(loaded.error());
  const CurlCalls* curl = &*loaded;
  CURLU* u = curl->url();
  CURLUcode uc = curl->url_set(u, CURLUPART_URL, url.c_str(), 0);
  curl->url_cleanup(u);
  if (uc != CURLUE_OK) return err(std::string(curl->url_strerror(uc)));
  return {};
}

}  // namespace veknative::net
