// The bodies of the pairing API's requests, read and checked without the service: JSON objects
// (or arrays in the record's key order), texts trimmed of Unicode white space, lengths in bytes.
// A body that does not pass gets the API's 400 error code and message.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::pairing {

struct BodyError {
  std::string code;     // "bad_request" or "unsupported_version"
  std::string message;  // the JSON reader's text, or the route's own
};

struct DeviceBody {
  std::string id, name, platform;  // id and name 1 to 128 bytes
};
struct RequestCreateBody {
  DeviceBody device;
};
struct RequestStatusBody {
  std::string request_id, device_id;  // not empty
};
struct ClaimBody {
  std::string code;  // six ASCII digits
  DeviceBody device;
};
struct ReconnectBody {
  std::string host_id, device_id, secret;  // not empty
};

Result<RequestCreateBody, BodyError> read_request_create_body(std::string_view body);
Result<RequestStatusBody, BodyError> read_request_status_body(std::string_view body);
Result<ClaimBody, BodyError> read_claim_body(std::string_view body);
Result<ReconnectBody, BodyError> read_reconnect_body(std::string_view body);

}  // namespace veknative::pairing
