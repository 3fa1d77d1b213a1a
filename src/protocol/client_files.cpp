// Workspace file listings and reads, raw file bytes from the file route, and the desktop facts.
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "protocol/client_run.hpp"
#include "protocol/helpers.hpp"
#include "vek/wire/host_json.hpp"
#include "vek/wire/records/workspace.hpp"

namespace veknative::protocol::detail {

namespace {

constexpr std::size_t kFileCap = 16u * 1024u * 1024u;
constexpr int kMaxRedirects = 4;

std::optional<std::string> visible_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size(); ++i) same = same && std::tolower(static_cast<unsigned char>(n[i])) == name[i];
    if (!same) continue;
    if (!valid_header_value(v)) return std::nullopt;
    for (char ch : v)
      if (static_cast<unsigned char>(ch) > 126) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::string default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return "";
}

// (scheme, host, port) of a URL; nothing for an opaque origin.
std::optional<std::string> origin_of(const boost::urls::url& u) {
  const std::string scheme = u.scheme();
  if (!u.has_authority() || u.encoded_host().empty() || default_port(scheme).empty()) return std::nullopt;
  std::string host(u.encoded_host_address());
  for (auto& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::string port = u.has_port() && !u.port().empty() ? std::string(u.port()) : default_port(scheme);
  return scheme + "://" + host + ":" + port;
}

ev::WorkspaceDirectoryLoaded listing_of(std::string path, json& r) {
  ev::WorkspaceDirectoryLoaded out{std::move(path), {}, false};
  if (auto listing = vek::wire::read_workspace_directory_listing(std::move(r))) {
    out.entries = std::move(listing->entries);
    out.truncated = listing->truncated;
  }
  return out;
}

}  // namespace

std::optional<RunOutcome> Run::handle(cmd::ListDirectory&& c) {
  VEK_TRY_OR(json r, call("workspaceFiles/list", json{{"path", c.path}, {"workspaceFileScopeId", c.file_scope_id}}),
             reported("workspaceFiles/list"));
  events_.send(listing_of(std::move(c.path), r));
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ListExplorerDirectory&& c) {
  VEK_TRY_OR(json r, call("workspaceFiles/list", json{{"path", c.path}, {"workspaceFileScopeId", c.file_scope_id}}),
             reported("workspaceFiles/list"));
  auto l = listing_of(std::move(c.path), r);
  events_.send(ev::ExplorerDirectoryLoaded{std::move(l.path), std::move(l.entries), l.truncated});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ReadWorkspaceFile&& c) {
  VEK_TRY_OR(json r,
             call("workspaceFiles/read", json{{"path", c.path},
                                              {"range", {{"limit", 400}, {"offset", 1}}},
                                              {"workspaceFileScopeId", c.file_scope_id}}),
             reported("workspaceFiles/read"));
  auto file = vek::wire::read_workspace_file_text(std::move(r));
  events_.send(ev::WorkspaceFileLoaded{file ? std::move(*file) : WorkspaceFileText{}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ReadFilePage&& c) {
  VEK_TRY_OR(json r,
             call("workspaceFiles/read", json{{"path", c.path},
                                              {"range", {{"limit", num(c.limit)}, {"offset", num(c.offset)}}},
                                              {"workspaceFileScopeId", c.file_scope_id}}),
             reported("workspaceFiles/read"));
  auto read = vek::wire::read_workspace_file_text(std::move(r));
  WorkspaceFileText file = read ? std::move(*read) : WorkspaceFileText{};
  events_.send(ev::FilePageLoaded{std::move(c.file_scope_id), std::move(c.path), std::move(file.absolute_path),
                                  c.offset, std::move(file.text), file.lines, file.eof, file.bytes});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::FetchFile&& c) {
  constexpr std::string_view kContext = "GET /api/file";
  // Failures of the request loop (not sent, bad or foreign redirects, too many of them) carry the
  // code "request failed" and their own text; the rest are split at their first ": ".
  auto loop_failed = [&](std::string text) {
    events_.send(ev::Error{std::string(kContext), "request failed", std::move(text)});
  };
  auto fail = [&](std::string text) { emit_rpc_error(events_, kContext, Error(std::move(text))); };
  const std::string first_url = endpoint_.base + "/api/file?path=" + form_urlencode(c.path);
  auto parsed = boost::urls::parse_uri(first_url);
  if (!parsed) {
    fail(fmt::format("build file URL: {}", parsed.error().message()));
    return std::nullopt;
  }
  boost::urls::url current(*parsed);
  const HeaderList headers{{"Cookie", cookie_}};

  std::optional<HttpResponse> final_response;
  for (int attempt = 0; attempt <= kMaxRedirects; ++attempt) {
    const std::string current_text(current.buffer().data(), current.buffer().size());
    // Read no further than the cap: a longer body is refused whole anyway.
    auto sent = transfer_http_->send("GET", current_text, headers, nullptr, false, kFileCap);
    if (!sent && sent.error().too_large) {
      fail("file exceeds 16 MiB");
      return std::nullopt;
    }
    if (!sent) {
      if (sent.error().got_status)
        fail(fmt::format("read bytes: {}", sent.error().text));
      else
        loop_failed(sent.error().text);
      return std::nullopt;
    }
    if (sent->status < 300 || sent->status > 399) {
      final_response = std::move(*sent);
      break;
    }
    auto location = visible_header(sent->headers, "location");
    if (!location) {
      loop_failed("file redirect carried no Location");
      return std::nullopt;
    }
    auto ref = boost::urls::parse_uri_reference(*location);  // views into *location, which outlives it
    boost::urls::url next;
    if (!ref) {
      loop_failed(Error(fmt::format("resolve file redirect {}", *location), {ref.error().message()}).full_text());
      return std::nullopt;
    }
    if (auto resolved = boost::urls::resolve(current, *ref, next); !resolved) {
      loop_failed(Error(fmt::format("resolve file redirect {}", *location), {resolved.error().message()}).full_text());
      return std::nullopt;
    }
    next.normalize_path();
    const auto from = origin_of(current), to = origin_of(next);
    if (!from || !to || *from != *to) {
      loop_failed("refused a file redirect off the Host origin");
      return std::nullopt;
    }
    current = std::move(next);
  }
  if (!final_response) {
    loop_failed(fmt::format("file route redirected more than {} times", kMaxRedirects));
    return std::nullopt;
  }
  std::string media_type = visible_header(final_response->headers, "content-type").value_or("application/octet-stream");
  if (final_response->status < 200 || final_response->status > 299) {
    fail(fmt::format("HTTP {}", status_text(final_response->status)));
    return std::nullopt;
  }
  if (final_response->body.size() > kFileCap) {
    fail("file exceeds 16 MiB");
    return std::nullopt;
  }
  events_.send(ev::FileBytesLoaded{std::move(c.path), std::move(media_type), std::move(final_response->body)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadDesktopCapabilities&&) {
  ev::DesktopCapabilitiesLoaded out;
  if (auto r = call("session/canOpenWorkspacePath", json::object()); r && r->is_boolean())
    out.can_open = r->get<bool>();
  auto sent = http_->send("GET", endpoint_.base + "/api/present.host", HeaderList{{"Cookie", cookie_}}, nullptr);
  if (sent && sent->status >= 200 && sent->status <= 299) {
    if (auto value = vek::wire::parse_host_json(sent->body))
      std::tie(out.host_name, out.file_manager) = present_host_fields(*value);
  }
  if (auto forced = local_fs_override())
    out.is_local = *forced;
  else
    out.is_local = host_is_local(endpoint_.base, out.host_name, local_host_name());
  events_.send(std::move(out));
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
