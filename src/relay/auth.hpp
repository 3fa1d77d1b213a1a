// The account sign-out request: asks the relay service to revoke the session's token once the
// local files are gone. The caller only logs the outcome.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "net/http_client.hpp"
#include "relay/client.hpp"
#include "relay/error.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

struct RevokeClient {
  std::string base_url;  // already normalized, no trailing "/"
  std::shared_ptr<net::HttpClient> client;
  Millis timeout{8000};
  std::function<bool()> abort;  // polled during the request; true abandons it
};

// POST "{base}/auth/logout" with the session's token as bearer and no body. 2xx, 401, 403 and 404
// count as success; any other status is Client "logout rejected". Nothing is retried or logged.
Result<void, RelayError> revoke_platform_session(const RevokeClient& revoke, const RelaySession& session);

}  // namespace veknative::relay
