#pragma once

#include <array>
#include <string>

namespace korvel {

// The environment's proxy variables. Every library that reads them in this process or in the
// web engine's helper processes, which inherit the environment, reads these names.
inline constexpr std::array<const char*, 8> kProxyVariables = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
    "ftp_proxy",  "FTP_PROXY",  "all_proxy",   "ALL_PROXY",
};

// `value` of a proxy variable rewritten so that every reader parses it as proxy_endpoint()
// does, and none has a reason to quote it. Proxy variables often hold a password with an
// unescaped "@", ":" or "/", or a user name with a space: a strict URI parser rejects such an
// address and its warning quotes the whole of it, password included. The rewrite:
// - leaves a value without "@" (so without credentials) as it is;
// - reads a value without a scheme as "http://", as the readers of these variables do;
// - gives a usable address its user name and password percent-encoded, host and port unchanged;
// - drops the user information of an address proxy_endpoint() cannot use (everything up to
//   the last "@"), so that whatever a reader then says of it names no credentials.
// Rewriting a rewritten value changes nothing.
std::string well_formed_proxy_variable(const std::string& value);

// Rewrites each of kProxyVariables in the process's environment as well_formed_proxy_variable()
// has it. REQUIRES: called first thing in main(), before any library reads the environment or
// starts a helper process.
void well_form_proxy_variables();

}  // namespace korvel
